// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_DATABASE_CRASH_REPORT_DATABASE_H_
#define WRENFOLD_DATABASE_CRASH_REPORT_DATABASE_H_

#include <stdint.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "database/scoped_remove_file.h"
#include "util/file/file_reader.h"
#include "util/file/file_writer.h"
#include "util/misc/uuid.h"

namespace wrenfold {

class Settings;
class SettingsReader;

// The store of crash reports. A report is new while the crash handler writes
// it, pending once finished and waiting for upload, and completed once
// uploaded or given up on; each is named by a UUID chosen when it is created.
//
// One database object may be used from several threads, and one directory by
// several processes: every operation on an existing report takes that
// report's lock for its duration, and a busy report yields kBusyError instead
// of a wait.
class CrashReportDatabase {
 public:
  // The longest collection server's report ID that is stored; a metadata
  // file with a longer one is damaged.
  static constexpr size_t kMaxReportIDSize = 64 * 1024;

  // The result of every database operation.
  enum OperationStatus {
    kNoError = 0,
    // No report with that UUID in the states searched.
    kReportNotFound,
    // A report file failed to be created, opened or moved.
    kFileSystemError,
    // Metadata failed to be read or written, or a directory to be listed.
    kDatabaseError,
    // Another user holds the report's lock.
    kBusyError,
    // An upload was requested for a report that is already uploaded.
    kCannotRequestUpload,
  };

  // What the database knows of one report. A plain record, copied freely.
  struct Report {
    Report();

    // The report's identifier.
    UUID uuid;
    // The current path of the report's minidump file.
    base::FilePath file_path;
    // The collection server's identifier after a successful upload; empty
    // before.
    std::string id;
    // When the report was finished, seconds since the epoch.
    time_t creation_time;
    // The upload succeeded.
    bool uploaded;
    // Time of the last upload attempt, 0 if none.
    time_t last_upload_attempt_time;
    // Upload attempts, successful or not.
    int32_t upload_attempts;
    // An upload was requested through RequestUpload and has not yet
    // succeeded.
    bool upload_explicitly_requested;
    // Bytes of the minidump plus every file under the attachment directory.
    uint64_t total_size;
    // Another process held the report's lock when it was listed (only
    // InspectReports() lists such reports).
    bool busy = false;
  };

  // A report being written, exclusively owned by the caller that prepared it.
  // Destroying it before FinishedWritingCrashReport removes its minidump and
  // attachment files.
  class NewReport {
   public:
    NewReport();
    NewReport(const NewReport&) = delete;
    NewReport& operator=(const NewReport&) = delete;
    ~NewReport();

    // The writer of the minidump file.
    FileWriter* Writer() const { return writer_.get(); }

    // Opens a new reader on the minidump file (replacing an earlier one), to
    // read back what was written. Null if the open fails.
    FileReaderInterface* Reader();

    const UUID& ReportID() const { return uuid_; }

    // Adds an attachment file named after |name| (bytes other than ASCII
    // letters, digits, '-', '.' and '_' become '_'; an existing name gets a
    // "-<n>" suffix before its extension). Returns its writer, owned by this
    // report, or null.
    FileWriter* AddAttachment(const std::string& name);

   private:
    friend class CrashReportDatabaseGeneric;

    bool Initialize(CrashReportDatabase* database,
                    const base::FilePath& directory,
                    const base::FilePath::StringType& extension);

    std::unique_ptr<FileWriter> writer_;
    std::unique_ptr<FileReader> reader_;
    ScopedRemoveFile file_remover_;
    std::vector<std::unique_ptr<FileWriter>> attachment_writers_;
    std::vector<ScopedRemoveFile> attachment_removers_;
    UUID uuid_;
    CrashReportDatabase* database_;
  };

  // A pending report taken out for uploading. It stays locked for as long as
  // it lives; destroying it without RecordUploadComplete counts a failed
  // upload attempt.
  class UploadReport : public Report {
   public:
    UploadReport();
    UploadReport(const UploadReport&) = delete;
    UploadReport& operator=(const UploadReport&) = delete;
    virtual ~UploadReport();

    // The reader of the minidump file.
    FileReader* Reader() const { return reader_.get(); }

    // Attachment file name to its reader (owned by this report).
    const std::map<std::string, FileReader*>& GetAttachments() const {
      return attachment_map_;
    }

   protected:
    friend class CrashReportDatabase;
    friend class CrashReportDatabaseGeneric;

    bool Initialize(const base::FilePath& path, CrashReportDatabase* database);
    void InitializeAttachments();

    std::unique_ptr<FileReader> reader_;
    CrashReportDatabase* database_;
    std::vector<std::unique_ptr<FileReader>> attachment_readers_;
    std::map<std::string, FileReader*> attachment_map_;
  };

  // Writes a crash envelope for an external crash reporter
  // (database/crash_report_envelope.h).
  class Envelope;

  CrashReportDatabase(const CrashReportDatabase&) = delete;
  CrashReportDatabase& operator=(const CrashReportDatabase&) = delete;
  virtual ~CrashReportDatabase() {}

  // Opens the database at |path|, creating the directory tree if needed.
  // Null on failure, including a directory that another user owns or can
  // write to.
  static std::unique_ptr<CrashReportDatabase> Initialize(
      const base::FilePath& path);

  // As Initialize(), but fails unless |path| already is a directory.
  static std::unique_ptr<CrashReportDatabase> InitializeWithoutCreating(
      const base::FilePath& path);

  // A read-only view of the settings of the database at |path|.
  static std::unique_ptr<SettingsReader> GetSettingsReaderForDatabasePath(
      const base::FilePath& path);

  // The database's settings, initialized on first use.
  virtual Settings* GetSettings() = 0;

  // Creates a new report with a fresh UUID and an empty minidump file.
  virtual OperationStatus PrepareNewCrashReport(
      std::unique_ptr<NewReport>* report) = 0;

  // Makes |report| pending, keeping its attachments; *|uuid| receives its
  // UUID. On failure the report is destroyed with its files.
  virtual OperationStatus FinishedWritingCrashReport(
      std::unique_ptr<NewReport> report,
      UUID* uuid) = 0;

  // Fills |report| for a pending or completed report.
  virtual OperationStatus LookUpCrashReport(const UUID& uuid,
                                            Report* report) = 0;

  // Append every readable report of the state; busy ones are skipped.
  virtual OperationStatus GetPendingReports(std::vector<Report>* reports) = 0;
  virtual OperationStatus GetCompletedReports(
      std::vector<Report>* reports) = 0;

  // A report whose metadata cannot be read.
  struct DamagedReport {
    UUID uuid;
    base::FilePath file_path;  // the minidump
    std::string reason;        // what is wrong with the metadata
  };

  // As GetPendingReports() (|pending|) or GetCompletedReports(), for an
  // operator: a report whose metadata is damaged is not deleted (the
  // handler's own listings delete it) but appended to |damaged| with the
  // reason, and nothing is logged for it. DeleteReport() removes it when
  // asked.
  virtual OperationStatus InspectReports(bool pending,
                                         std::vector<Report>* reports,
                                         std::vector<DamagedReport>* damaged) = 0;

  // Takes a pending report out for uploading.
  virtual OperationStatus GetReportForUploading(
      const UUID& uuid,
      std::unique_ptr<const UploadReport>* report) = 0;

  // Moves a pending report to completed without uploading it.
  virtual OperationStatus SkipReportUpload(const UUID& uuid) = 0;

  // Removes a pending or completed report with its metadata and attachments.
  virtual OperationStatus DeleteReport(const UUID& uuid) = 0;

  // Marks a report for upload and makes it pending again.
  virtual OperationStatus RequestUpload(const UUID& uuid) = 0;

  // Removes leftovers older than |lockfile_ttl| seconds; returns how many.
  virtual int CleanDatabase(time_t /* lockfile_ttl */) { return 0; }

  // Starts the program |crash_reporter| detached, with |crash_envelope| as
  // its one argument. True when the program was started; what becomes of it
  // afterwards is not followed. A database without that ability starts
  // nothing.
  virtual bool LaunchCrashReporter(const base::FilePath& /* crash_reporter */,
                                   const base::FilePath& /* crash_envelope */) {
    return false;
  }

  virtual base::FilePath DatabasePath() = 0;

  // Records a successful upload of |report| with the server's |id|; the
  // report is destroyed when this returns.
  OperationStatus RecordUploadComplete(
      std::unique_ptr<const UploadReport> report,
      const std::string& id);

  // "attachments" in the database directory.
  base::FilePath AttachmentsRootPath();

  // The attachment directory of one report.
  base::FilePath AttachmentsPath(const UUID& uuid);

  // Removes the attachment directory of |uuid| with the files in it. A
  // symbolic link in its place is not followed.
  void RemoveAttachmentsByUUID(const UUID& uuid);

 protected:
  CrashReportDatabase() {}

  // Records one upload attempt of |report|.
  virtual OperationStatus RecordUploadAttempt(UploadReport* report,
                                              bool successful,
                                              const std::string& id) = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_CRASH_REPORT_DATABASE_H_
