// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_DATABASE_CRASH_REPORT_DATABASE_GENERIC_H_
#define WRENFOLD_DATABASE_CRASH_REPORT_DATABASE_GENERIC_H_

#include <time.h>

#include <mutex>

#include "base/files/file_path.h"
#include "database/crash_report_database.h"
#include "database/scoped_remove_file.h"
#include "database/settings.h"

namespace wrenfold {

namespace internal {

// One report's lock: the file "<uuid>.lock" beside the report path, created
// exclusively and holding the time it was taken. Destroying or resetting the
// owner removes the file.
class ScopedLockFile {
 public:
  ScopedLockFile() = default;
  ScopedLockFile(ScopedLockFile&&) = default;
  ScopedLockFile& operator=(ScopedLockFile&&) = default;

  // Releases the lock held so far and takes the lock of |report_path|. False
  // when the report is busy (the lock file exists) or the lock file cannot be
  // written (the lock is then held all the same).
  bool ResetAcquire(const base::FilePath& report_path);

  void reset() { lock_file_.reset(); }
  bool is_valid() const { return lock_file_.is_valid(); }

  // Whether the lock at |lock_path| was taken |lockfile_ttl| or more seconds
  // ago: by the time stored in it, or by its modification time when its
  // writer died before storing one.
  static bool IsExpired(const base::FilePath& lock_path, time_t lockfile_ttl);

 private:
  ScopedRemoveFile lock_file_;
};

}  // namespace internal

// The report database on a directory tree:
//   new/<uuid>.dmp                minidumps being written
//   pending/<uuid>.{dmp,meta,lock} finished reports waiting for upload
//   completed/<uuid>.{dmp,meta,lock} uploaded or skipped reports
//   attachments/<uuid>/           one report's attachment files
//   settings.dat                  the settings file
// A report's state is the directory of its minidump; its bookkeeping is the
// metadata file beside it. Directories are 0700 and files 0600.
class CrashReportDatabaseGeneric : public CrashReportDatabase {
 public:
  enum ReportState : int {
    kUninitialized = -1,
    kNew = 0,
    kPending = 1,
    kCompleted = 2,
    // Search argument only: pending first, then completed.
    kSearchable = 3,
  };

  explicit CrashReportDatabaseGeneric(const base::FilePath& path);
  CrashReportDatabaseGeneric(const CrashReportDatabaseGeneric&) = delete;
  CrashReportDatabaseGeneric& operator=(const CrashReportDatabaseGeneric&) =
      delete;
  ~CrashReportDatabaseGeneric() override;

  // Checks (and with |may_create| makes) the directory tree. Refuses a
  // database directory that is not the effective user's own or that group or
  // others may write to, and subdirectories that are links.
  bool Initialize(bool may_create);

  // CrashReportDatabase:
  Settings* GetSettings() override;
  OperationStatus PrepareNewCrashReport(
      std::unique_ptr<NewReport>* report) override;
  OperationStatus FinishedWritingCrashReport(std::unique_ptr<NewReport> report,
                                             UUID* uuid) override;
  OperationStatus LookUpCrashReport(const UUID& uuid, Report* report) override;
  OperationStatus GetPendingReports(std::vector<Report>* reports) override;
  OperationStatus GetCompletedReports(std::vector<Report>* reports) override;
  OperationStatus InspectReports(bool pending,
                                 std::vector<Report>* reports,
                                 std::vector<DamagedReport>* damaged) override;
  OperationStatus GetReportForUploading(
      const UUID& uuid,
      std::unique_ptr<const UploadReport>* report) override;
  OperationStatus SkipReportUpload(const UUID& uuid) override;
  OperationStatus DeleteReport(const UUID& uuid) override;
  OperationStatus RequestUpload(const UUID& uuid) override;
  int CleanDatabase(time_t lockfile_ttl) override;
  // Through SpawnSubprocess(): the current environment, no PATH search and
  // no descriptor beyond the standard three.
  bool LaunchCrashReporter(const base::FilePath& crash_reporter,
                           const base::FilePath& crash_envelope) override;
  base::FilePath DatabasePath() override;

 private:
  class LockfileUploadReport;

  // How a metadata read ended.
  enum class MetadataResult {
    kSuccess,
    // The report is damaged for good: metadata missing or not a regular file,
    // too short, of another version or too long, or a file name that is not
    // a UUID.
    kCorrupt,
    // The metadata could not be read this time (too many open files, an I/O
    // error): the report is kept.
    kUnavailable,
  };

  OperationStatus RecordUploadAttempt(UploadReport* report,
                                      bool successful,
                                      const std::string& id) override;

  base::FilePath ReportPath(const UUID& uuid, ReportState state);

  // Finds the report in |desired_state| (both for kSearchable) and locks it.
  OperationStatus LocateAndLockReport(const UUID& uuid,
                                      ReportState desired_state,
                                      base::FilePath* path,
                                      internal::ScopedLockFile* lock_file);

  // LocateAndLockReport, then the metadata read into |report|.
  OperationStatus CheckoutReport(const UUID& uuid,
                                 ReportState state,
                                 base::FilePath* path,
                                 internal::ScopedLockFile* lock_file,
                                 Report* report);

  // Reads the metadata of the report at |path|. A damaged report's reason
  // goes to |reason| when given, and is logged otherwise. With
  // |attachment_directories| (the sorted names in the attachments
  // directory, read after the report was found), a report not named there
  // has no attachments to measure.
  MetadataResult ReadMetadata(
      const base::FilePath& path,
      Report* report,
      std::string* reason = nullptr,
      const std::vector<std::string>* attachment_directories = nullptr);

  // ReadMetadata; a corrupt report is deleted with its attachments.
  MetadataResult CleaningReadMetadata(const base::FilePath& path,
                                      Report* report);

  // Creates the metadata of a new report, made now.
  bool WriteNewMetadata(const base::FilePath& report_path);

  // Replaces the metadata of |report_path| by way of a temporary file renamed
  // over it, so the old metadata survives a crash or a full disk. Called with
  // the report's lock held.
  bool WriteMetadata(const base::FilePath& report_path, const Report& report);

  // Lists the reports of |state|. Damaged ones are deleted, unless |damaged|
  // is given: then they are appended to it.
  OperationStatus ReportsInState(ReportState state,
                                 std::vector<Report>* reports,
                                 std::vector<DamagedReport>* damaged = nullptr);
  int CleanReportsInState(ReportState state, time_t lockfile_ttl);
  void CleanOrphanedAttachments();

  // Removes the attachments of the report named by |path|'s file name, when
  // that name is a UUID.
  void RemoveAttachmentsOfReportPath(const base::FilePath& path);

  const base::FilePath base_dir_;
  Settings settings_;
  std::once_flag settings_init_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_CRASH_REPORT_DATABASE_GENERIC_H_
