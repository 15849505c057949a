// Copyright 2026 The Wrenfold Authors

#include "database/crash_report_database_generic.h"

#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "database/database_file_util.h"
#include "database/database_records.h"
#include "util/file/directory_reader.h"
#include "util/file/file_io.h"
#include "util/file/filesystem.h"
#include "util/posix/spawn_subprocess.h"

namespace wrenfold {

namespace {

constexpr char kNewDirectory[] = "new";
constexpr char kPendingDirectory[] = "pending";
constexpr char kCompletedDirectory[] = "completed";
constexpr char kAttachmentsDirectory[] = "attachments";
constexpr char kSettingsFileName[] = "settings.dat";

constexpr char kCrashReportExtension[] = ".dmp";
constexpr char kMetadataExtension[] = ".meta";
constexpr char kLockExtension[] = ".lock";
// A metadata file being replaced: "<uuid>.meta.tmp", written under the
// report's lock and renamed over "<uuid>.meta".
constexpr char kTemporaryExtension[] = ".tmp";

// The directory of each ReportState from kNew to kCompleted.
constexpr const char* kReportDirectories[] = {
    kNewDirectory, kPendingDirectory, kCompletedDirectory};

using internal::GetPathType;
using internal::PathType;
using internal::ScopedLockFile;

base::FilePath ReplaceFinalExtension(
    const base::FilePath& path,
    const base::FilePath::StringType& extension) {
  return base::FilePath(path.RemoveFinalExtension().value() + extension);
}

base::FilePath MetadataPath(const base::FilePath& report_path) {
  return ReplaceFinalExtension(report_path, kMetadataExtension);
}

base::FilePath TemporaryMetadataPath(const base::FilePath& report_path) {
  return base::FilePath(MetadataPath(report_path).value() +
                        kTemporaryExtension);
}

// The UUID named by the base name of |path| without its final extension.
bool UUIDFromReportPath(const base::FilePath& path, UUID* uuid) {
  return uuid->InitializeFromString(
      path.RemoveFinalExtension().BaseName().value());
}

// |a| + |b|, or the largest value when that overflows.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Whether |path| names something other than a regular file: nothing at all,
// a directory, a link or another kind of file. An lstat() failure (logged)
// answers false, so a transient error never counts as damage.
bool IsNotRegularFile(const base::FilePath& path) {
  const PathType type = GetPathType(path);
  return type != PathType::kRegularFile && type != PathType::kError;
}

}  // namespace

namespace internal {

bool ScopedLockFile::ResetAcquire(const base::FilePath& report_path) {
  lock_file_.reset();

  const base::FilePath lock_path =
      ReplaceFinalExtension(report_path, kLockExtension);
  // Exclusive creation is the lock: it fails when the file exists, and it
  // never follows a link planted there. A busy report is an expected
  // condition, not an error worth a line.
  ScopedFileHandle lock_fd(OpenFileForWrite(
      lock_path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));
  if (!lock_fd.is_valid()) {
    if (errno != EEXIST)
      PLOG(ERROR) << "open " << lock_path.value();
    return false;
  }
  lock_file_.reset(lock_path);

  // On a full file system the record may not fit. The lock is held all the
  // same (it exists), and others take an empty lock for one whose holder
  // wrote nothing yet: it expires by its age.
  LockFileRecord record = {};
  record.creation_time = time(nullptr);
  record.pid = getpid();
  if (!WriteFile(lock_fd.get(), &record, sizeof(record)))
    PLOG(WARNING) << "write " << lock_path.value();
  return true;
}

// static
bool ScopedLockFile::IsExpired(const base::FilePath& lock_path,
                               time_t lockfile_ttl) {
  const time_t now = time(nullptr);
  timespec mtime;
  const bool have_mtime = FileModificationTime(lock_path, &mtime);
  time_t horizon;
  if (have_mtime && !__builtin_add_overflow(now, lockfile_ttl, &horizon) &&
      mtime.tv_sec > horizon) {
    return false;
  }

  ScopedFileHandle lock_fd(OpenFileNoFollow(lock_path,
                                            false,
                                            FileWriteMode::kReuseOrFail,
                                            FilePermissions::kOwnerOnly,
                                            true,
                                            nullptr));
  if (!lock_fd.is_valid())
    return false;

  LockFileRecord record = {};
  const FileOperationResult bytes_read =
      LoggingReadFileUntil(lock_fd.get(), &record, sizeof(record));
  // A lock whose process still runs is held, whatever its age: that process
  // may be writing the report. (A lock of the older 8-byte form names none.)
  if (bytes_read == static_cast<FileOperationResult>(sizeof(record)) &&
      record.pid > 0 && (kill(record.pid, 0) == 0 || errno == EPERM)) {
    return false;
  }
  time_t taken;
  if (bytes_read >= static_cast<FileOperationResult>(
                        offsetof(LockFileRecord, pid))) {
    taken = static_cast<time_t>(record.creation_time);
  } else if (bytes_read >= 0 && have_mtime) {
    // Its writer died between creating the file and writing the time: the
    // file's own age is all there is, and without it the report would stay
    // busy forever.
    taken = mtime.tv_sec;
  } else {
    return false;
  }

  time_t expiry;
  if (__builtin_add_overflow(taken, lockfile_ttl, &expiry))
    return false;
  return now >= expiry;
}

}  // namespace internal

// The upload report of this database: it holds the report's pending lock for
// as long as it lives.
class CrashReportDatabaseGeneric::LockfileUploadReport : public UploadReport {
 public:
  LockfileUploadReport() = default;
  ~LockfileUploadReport() override {
    // Record the failed attempt before the lock goes, so that no one else can
    // take or change the report in between.
    if (database_) {
      auto* database = static_cast<CrashReportDatabaseGeneric*>(database_);
      database_ = nullptr;
      database->RecordUploadAttempt(this, false, std::string());
    }
  }

  ScopedLockFile lock_file;
};

// static
std::unique_ptr<CrashReportDatabase> CrashReportDatabase::Initialize(
    const base::FilePath& path) {
  auto database = std::make_unique<CrashReportDatabaseGeneric>(path);
  if (!database->Initialize(true))
    return nullptr;
  return database;
}

// static
std::unique_ptr<CrashReportDatabase>
CrashReportDatabase::InitializeWithoutCreating(const base::FilePath& path) {
  auto database = std::make_unique<CrashReportDatabaseGeneric>(path);
  if (!database->Initialize(false))
    return nullptr;
  return database;
}

// static
std::unique_ptr<SettingsReader>
CrashReportDatabase::GetSettingsReaderForDatabasePath(
    const base::FilePath& path) {
  return std::make_unique<SettingsReader>(path.Append(kSettingsFileName));
}

CrashReportDatabaseGeneric::CrashReportDatabaseGeneric(
    const base::FilePath& path)
    : base_dir_(path), settings_(path.Append(kSettingsFileName)) {}

CrashReportDatabaseGeneric::~CrashReportDatabaseGeneric() = default;

bool CrashReportDatabaseGeneric::Initialize(bool may_create) {
  // The database directory itself may be reached through a link; what it
  // holds is created and checked without following any.
  if (!internal::EnsurePrivateDirectory(base_dir_, may_create, true))
    return false;
  for (const char* subdirectory : {kNewDirectory,
                                   kPendingDirectory,
                                   kCompletedDirectory,
                                   kAttachmentsDirectory}) {
    if (!internal::EnsurePrivateDirectory(
            base_dir_.Append(subdirectory), true, false)) {
      return false;
    }
  }
  return true;
}

bool CrashReportDatabaseGeneric::LaunchCrashReporter(
    const base::FilePath& crash_reporter,
    const base::FilePath& crash_envelope) {
  bool started = false;
  // A program that cannot be started has been logged by the intermediate
  // process and by SpawnSubprocess().
  SpawnSubprocess({crash_reporter.value(), crash_envelope.value()},
                  nullptr,
                  -1,
                  false,
                  nullptr,
                  &started);
  return started;
}

base::FilePath CrashReportDatabaseGeneric::DatabasePath() {
  return base_dir_;
}

Settings* CrashReportDatabaseGeneric::GetSettings() {
  // A failed initialization is retried by the settings' own repair path on
  // the next write; readers then see the open error.
  std::call_once(settings_init_, [this]() { settings_.Initialize(); });
  return &settings_;
}

base::FilePath CrashReportDatabaseGeneric::ReportPath(const UUID& uuid,
                                                      ReportState state) {
  CHECK(state >= kNew && state <= kCompleted) << "state " << state;
  return base_dir_.Append(kReportDirectories[state])
      .Append(uuid.ToString() + kCrashReportExtension);
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::PrepareNewCrashReport(
    std::unique_ptr<NewReport>* report) {
  auto new_report = std::make_unique<NewReport>();
  if (!new_report->Initialize(
          this, base_dir_.Append(kNewDirectory), kCrashReportExtension)) {
    return kFileSystemError;
  }
  *report = std::move(new_report);
  return kNoError;
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::FinishedWritingCrashReport(
    std::unique_ptr<NewReport> report,
    UUID* uuid) {
  // Every early return destroys |report|, which removes its files. The
  // files are closed first: a close may report a late write error of the
  // report's data (EIO, a full quota), and such a report is not finished.
  bool closed = report->writer_->LoggingClose();
  for (const std::unique_ptr<FileWriter>& writer : report->attachment_writers_)
    closed = writer->LoggingClose() && closed;
  if (!closed)
    return kFileSystemError;

  const base::FilePath pending_path = ReportPath(report->ReportID(), kPending);
  ScopedLockFile lock_file;
  if (!lock_file.ResetAcquire(pending_path))
    return kBusyError;

  if (!WriteNewMetadata(pending_path))
    return kDatabaseError;

  report->writer_.reset();
  if (!MoveFileOrDirectory(report->file_remover_.get(), pending_path)) {
    // The metadata would be an orphan; take it back while the lock is held.
    internal::RemoveLeftover(MetadataPath(pending_path));
    return kFileSystemError;
  }

  // The files now belong to the database.
  report->file_remover_.release();
  report->attachment_writers_.clear();
  for (ScopedRemoveFile& remover : report->attachment_removers_)
    remover.release();
  report->attachment_removers_.clear();

  *uuid = report->ReportID();
  return kNoError;
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::LookUpCrashReport(const UUID& uuid,
                                              Report* report) {
  ScopedLockFile lock_file;
  base::FilePath path;
  return CheckoutReport(uuid, kSearchable, &path, &lock_file, report);
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::GetPendingReports(std::vector<Report>* reports) {
  return ReportsInState(kPending, reports);
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::GetCompletedReports(std::vector<Report>* reports) {
  return ReportsInState(kCompleted, reports);
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::GetReportForUploading(
    const UUID& uuid,
    std::unique_ptr<const UploadReport>* report) {
  auto upload_report = std::make_unique<LockfileUploadReport>();
  base::FilePath path;
  const OperationStatus status = CheckoutReport(
      uuid, kPending, &path, &upload_report->lock_file, upload_report.get());
  if (status != kNoError)
    return status;

  // From here on, discarding the report counts a failed attempt.
  if (!upload_report->Initialize(path, this))
    return kFileSystemError;

  *report = std::move(upload_report);
  return kNoError;
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::RecordUploadAttempt(UploadReport* report,
                                                bool successful,
                                                const std::string& id) {
  const time_t now = time(nullptr);
  // What the server said is stored only as far as it can be read back: a
  // longer ID would make the metadata look damaged.
  report->id = id.substr(0, CrashReportDatabase::kMaxReportIDSize);
  report->uploaded = successful;
  report->last_upload_attempt_time = now;
  if (report->upload_attempts < INT32_MAX)
    ++report->upload_attempts;

  if (successful) {
    report->upload_explicitly_requested = false;
    const base::FilePath completed_path = ReportPath(report->uuid, kCompleted);
    ScopedLockFile completed_lock;
    if (!completed_lock.ResetAcquire(completed_path))
      return kBusyError;

    report->reader_.reset();

    // The new metadata goes in place before the report moves, so no crash
    // leaves a completed report without metadata (which cleaning would
    // delete); a completed metadata file without its report is cleaned.
    if (!WriteMetadata(completed_path, *report))
      return kDatabaseError;
    if (!MoveFileOrDirectory(report->file_path, completed_path)) {
      internal::RemoveLeftover(MetadataPath(completed_path));
      return kFileSystemError;
    }
    internal::RemoveLeftover(MetadataPath(report->file_path));
    report->file_path = completed_path;
  } else if (!WriteMetadata(report->file_path, *report)) {
    return kDatabaseError;
  }

  if (!GetSettings()->SetLastUploadAttemptTime(now))
    return kDatabaseError;
  return kNoError;
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::SkipReportUpload(const UUID& uuid) {
  ScopedLockFile lock_file;
  base::FilePath path;
  Report report;
  OperationStatus status =
      CheckoutReport(uuid, kPending, &path, &lock_file, &report);
  if (status != kNoError)
    return status;

  const base::FilePath completed_path = ReportPath(uuid, kCompleted);
  ScopedLockFile completed_lock;
  if (!completed_lock.ResetAcquire(completed_path))
    return kBusyError;

  report.upload_explicitly_requested = false;
  if (!WriteMetadata(completed_path, report))
    return kDatabaseError;

  if (!MoveFileOrDirectory(path, completed_path)) {
    internal::RemoveLeftover(MetadataPath(completed_path));
    return kFileSystemError;
  }
  if (!LoggingRemoveFile(MetadataPath(path)))
    return kDatabaseError;
  return kNoError;
}

CrashReportDatabase::OperationStatus CrashReportDatabaseGeneric::DeleteReport(
    const UUID& uuid) {
  ScopedLockFile lock_file;
  base::FilePath path;
  const OperationStatus status =
      LocateAndLockReport(uuid, kSearchable, &path, &lock_file);
  if (status != kNoError)
    return status;

  if (!LoggingRemoveFile(path))
    return kFileSystemError;
  if (!internal::RemoveLeftover(MetadataPath(path)))
    return kDatabaseError;
  RemoveAttachmentsByUUID(uuid);
  return kNoError;
}

CrashReportDatabase::OperationStatus CrashReportDatabaseGeneric::RequestUpload(
    const UUID& uuid) {
  ScopedLockFile lock_file;
  base::FilePath path;
  Report report;
  const OperationStatus status =
      CheckoutReport(uuid, kSearchable, &path, &lock_file, &report);
  if (status != kNoError)
    return status;

  if (report.uploaded)
    return kCannotRequestUpload;
  report.upload_explicitly_requested = true;

  const base::FilePath pending_path = ReportPath(uuid, kPending);
  const bool from_completed = path != pending_path;

  // A report that comes back from "completed" is moved under the pending lock
  // as well, so no cleaner can see it half moved.
  ScopedLockFile pending_lock;
  if (from_completed && !pending_lock.ResetAcquire(pending_path))
    return kBusyError;

  if (!WriteMetadata(pending_path, report))
    return kDatabaseError;
  if (from_completed) {
    if (!MoveFileOrDirectory(path, pending_path)) {
      internal::RemoveLeftover(MetadataPath(pending_path));
      return kFileSystemError;
    }
    if (!LoggingRemoveFile(MetadataPath(path)))
      return kDatabaseError;
  }
  return kNoError;
}

CrashReportDatabase::OperationStatus
CrashReportDatabaseGeneric::LocateAndLockReport(const UUID& uuid,
                                                ReportState desired_state,
                                                base::FilePath* path,
                                                ScopedLockFile* lock_file) {
  std::vector<ReportState> states;
  if (desired_state == kSearchable)
    states = {kPending, kCompleted};
  else
    states = {desired_state};

  for (ReportState state : states) {
    const base::FilePath report_path = ReportPath(uuid, state);
    ScopedLockFile lock;
    if (!lock.ResetAcquire(report_path))
      return kBusyError;
    switch (GetPathType(report_path)) {
      case PathType::kRegularFile:
        *path = report_path;
        *lock_file = std::move(lock);
        return kNoError;
      case PathType::kError:
        // Not knowing is not the same as not there.
        return kFileSystemError;
      default:
        break;
    }
  }
  return kReportNotFound;
}

CrashReportDatabase::OperationStatus CrashReportDatabaseGeneric::CheckoutReport(
    const UUID& uuid,
    ReportState state,
    base::FilePath* path,
    ScopedLockFile* lock_file,
    Report* report) {
  ScopedLockFile lock;
  base::FilePath found_path;
  const OperationStatus status =
      LocateAndLockReport(uuid, state, &found_path, &lock);
  if (status != kNoError)
    return status;
  if (CleaningReadMetadata(found_path, report) != MetadataResult::kSuccess)
    return kDatabaseError;
  *path = found_path;
  *lock_file = std::move(lock);
  return kNoError;
}

CrashReportDatabaseGeneric::MetadataResult
CrashReportDatabaseGeneric::ReadMetadata(
    const base::FilePath& path,
    Report* report,
    std::string* reason,
    const std::vector<std::string>* attachment_directories) {
  const base::FilePath metadata_path = MetadataPath(path);
  // A damaged report: its reason is the caller's to show, or logged here.
  auto corrupt = [reason](const std::string& why) {
    if (reason) {
      *reason = why;
    } else {
      LOG(ERROR) << why;
    }
    return MetadataResult::kCorrupt;
  };
  internal::OpenNoFollowResult open_result;
  off_t metadata_size = 0;
  ScopedFileHandle handle(internal::OpenFileNoFollow(metadata_path,
                                                     false,
                                                     FileWriteMode::kReuseOrFail,
                                                     FilePermissions::kOwnerOnly,
                                                     reason == nullptr,
                                                     &open_result,
                                                     &metadata_size));
  if (!handle.is_valid()) {
    if (open_result == internal::OpenNoFollowResult::kError)
      return MetadataResult::kUnavailable;
    // Logged by the open when there is no caller to tell.
    if (reason) {
      *reason = open_result == internal::OpenNoFollowResult::kMissing
                    ? "metadata missing"
                    : "metadata is not a regular file";
    }
    return MetadataResult::kCorrupt;
  }

  UUID uuid;
  if (!UUIDFromReportPath(path, &uuid))
    return corrupt("Couldn't interpret report uuid");

  // Metadata is replaced by a rename, never rewritten in place, so the
  // size seen at the open is the size to read: one read of it, one byte
  // more asked for, usually ends the file. When it does not (a file of
  // another size, or a short read), the rest is read up to the end.
  constexpr size_t kMaxMetadataSize =
      sizeof(ReportMetadata) + kMaxReportIDSize;
  std::string whole;
  bool at_end = false;
  if (metadata_size >= 0 &&
      static_cast<uint64_t>(metadata_size) <= kMaxMetadataSize) {
    whole.resize(static_cast<size_t>(metadata_size) + 1);
    const ssize_t count =
        HANDLE_EINTR(read(handle.get(), whole.data(), whole.size()));
    if (count < 0) {
      PLOG(ERROR) << "read " << metadata_path;
      return MetadataResult::kUnavailable;
    }
    whole.resize(static_cast<size_t>(count));
    at_end = count == metadata_size;
  }
  char buffer[4096];
  while (!at_end && whole.size() <= kMaxMetadataSize) {
    const FileOperationResult count =
        ReadFile(handle.get(), buffer, sizeof(buffer));
    if (count < 0) {
      PLOG(ERROR) << "read " << metadata_path;
      return MetadataResult::kUnavailable;
    }
    at_end = count == 0;
    whole.append(buffer, static_cast<size_t>(count));
  }

  ReportMetadata metadata;
  if (whole.size() < sizeof(metadata)) {
    return corrupt("metadata file " + metadata_path.value() +
                   " too short: expected " + std::to_string(sizeof(metadata)) +
                   ", observed " + std::to_string(whole.size()));
  }
  memcpy(&metadata, whole.data(), sizeof(metadata));
  if (metadata.version != ReportMetadata::kVersion)
    return corrupt("metadata version mismatch");

  // The rest of the file is the server's report ID, bounded.
  if (whole.size() - sizeof(metadata) > kMaxReportIDSize) {
    return corrupt("metadata file " + metadata_path.value() +
                   " report ID longer than " +
                   std::to_string(kMaxReportIDSize));
  }
  std::string id = whole.substr(sizeof(metadata));

  // The attachments are measured before the report, and a deletion removes
  // the report first: a report still there now was whole when its
  // attachments were measured (a reader without the lock relies on it).
  const bool may_have_attachments =
      !attachment_directories ||
      std::binary_search(attachment_directories->begin(),
                         attachment_directories->end(),
                         uuid.ToString());
  const uint64_t attachments_size =
      may_have_attachments ? GetDirectorySize(AttachmentsPath(uuid)) : 0;
  struct stat report_stat;
  if (lstat(path.value().c_str(), &report_stat) != 0) {
    if (errno == ENOENT)
      return corrupt("report missing");
    PLOG(ERROR) << "lstat " << path;
    return MetadataResult::kUnavailable;
  }
  if (!S_ISREG(report_stat.st_mode))
    return corrupt("report is not a regular file");

  report->uuid = uuid;
  report->file_path = path;
  report->id = std::move(id);
  report->upload_attempts = metadata.upload_attempts;
  report->last_upload_attempt_time =
      static_cast<time_t>(metadata.last_upload_attempt_time);
  report->creation_time = static_cast<time_t>(metadata.creation_time);
  report->uploaded =
      (metadata.attributes & ReportMetadata::kAttributeUploaded) != 0;
  report->upload_explicitly_requested =
      (metadata.attributes &
       ReportMetadata::kAttributeUploadExplicitlyRequested) != 0;
  report->total_size = SaturatingAdd(
      static_cast<uint64_t>(report_stat.st_size), attachments_size);
  return MetadataResult::kSuccess;
}

CrashReportDatabaseGeneric::MetadataResult
CrashReportDatabaseGeneric::CleaningReadMetadata(const base::FilePath& path,
                                                 Report* report) {
  const MetadataResult result = ReadMetadata(path, report);
  if (result == MetadataResult::kCorrupt) {
    // A damaged report would fail every reader forever: delete it.
    LoggingRemoveFile(path);
    internal::RemoveLeftover(MetadataPath(path));
    RemoveAttachmentsOfReportPath(path);
  }
  return result;
}

bool CrashReportDatabaseGeneric::WriteNewMetadata(
    const base::FilePath& report_path) {
  const base::FilePath metadata_path = MetadataPath(report_path);
  ScopedFileHandle handle(LoggingOpenFileForWrite(metadata_path,
                                                  FileWriteMode::kCreateOrFail,
                                                  FilePermissions::kOwnerOnly));
  if (!handle.is_valid())
    return false;

  ReportMetadata metadata;
  metadata.creation_time = time(nullptr);
  if (!LoggingWriteFile(handle.get(), &metadata, sizeof(metadata))) {
    LoggingRemoveFile(metadata_path);
    return false;
  }
  return true;
}

bool CrashReportDatabaseGeneric::WriteMetadata(
    const base::FilePath& report_path,
    const Report& report) {
  const base::FilePath metadata_path = MetadataPath(report_path);
  const base::FilePath temporary_path = TemporaryMetadataPath(report_path);

  // A temporary left by a writer that died holding this lock is stale.
  if (!internal::RemoveLeftover(temporary_path))
    return false;
  ScopedFileHandle handle(LoggingOpenFileForWrite(temporary_path,
                                                  FileWriteMode::kCreateOrFail,
                                                  FilePermissions::kOwnerOnly));
  if (!handle.is_valid())
    return false;
  ScopedRemoveFile temporary_remover(temporary_path);

  ReportMetadata metadata;
  metadata.upload_attempts = report.upload_attempts;
  metadata.last_upload_attempt_time = report.last_upload_attempt_time;
  metadata.creation_time = report.creation_time;
  metadata.attributes =
      (report.uploaded ? ReportMetadata::kAttributeUploaded : 0) |
      (report.upload_explicitly_requested
           ? ReportMetadata::kAttributeUploadExplicitlyRequested
           : 0);
  if (!LoggingWriteFile(handle.get(), &metadata, sizeof(metadata)) ||
      !LoggingWriteFile(handle.get(), report.id.data(), report.id.size())) {
    return false;
  }
  // The content reaches the disk before the name does.
  if (fsync(handle.get()) != 0) {
    PLOG(ERROR) << "fsync " << temporary_path;
    return false;
  }
  handle.reset();

  if (!MoveFileOrDirectory(temporary_path, metadata_path))
    return false;
  temporary_remover.release();
  return true;
}

CrashReportDatabase::OperationStatus CrashReportDatabaseGeneric::InspectReports(
    bool pending,
    std::vector<Report>* reports,
    std::vector<DamagedReport>* damaged) {
  return ReportsInState(pending ? kPending : kCompleted, reports, damaged);
}

CrashReportDatabase::OperationStatus CrashReportDatabaseGeneric::ReportsInState(
    ReportState state,
    std::vector<Report>* reports,
    std::vector<DamagedReport>* damaged) {
  const base::FilePath directory = base_dir_.Append(kReportDirectories[state]);
  DirectoryReader reader;
  if (!reader.Open(directory))
    return kDatabaseError;

  // The names are read first: an operator's listing tells busy reports by
  // the lock names among them.
  std::vector<base::FilePath> report_names;
  std::vector<std::string> lock_names;
  base::FilePath filename;
  DirectoryReader::Result result;
  while ((result = reader.NextFile(&filename)) ==
         DirectoryReader::Result::kSuccess) {
    const std::string extension = filename.FinalExtension();
    if (extension == kCrashReportExtension)
      report_names.push_back(filename);
    else if (damaged && extension == kLockExtension)
      lock_names.push_back(filename.RemoveFinalExtension().value());
  }
  if (result == DirectoryReader::Result::kError)
    return kDatabaseError;
  std::sort(lock_names.begin(), lock_names.end());

  // An operator's listing also reads which reports have attachments, once,
  // instead of looking for each report's directory. Attachments are made
  // with a new report, before it is found here, so reading them after the
  // reports misses none.
  std::vector<std::string> attachment_directories;
  bool have_attachment_directories = false;
  if (damaged) {
    DirectoryReader attachments_reader;
    if (attachments_reader.Open(base_dir_.Append(kAttachmentsDirectory))) {
      have_attachment_directories = true;
      while ((result = attachments_reader.NextFile(&filename)) ==
             DirectoryReader::Result::kSuccess) {
        attachment_directories.push_back(filename.value());
      }
      have_attachment_directories =
          result != DirectoryReader::Result::kError;
      std::sort(attachment_directories.begin(), attachment_directories.end());
    }
  }

  for (const base::FilePath& report_name : report_names) {
    const base::FilePath path = directory.Append(report_name);
    if (damaged) {
      // An operator's listing changes nothing, so it takes no lock while
      // the report reads cleanly: its metadata is replaced by a rename and
      // so is read whole, as it was last written; a report whose lock was
      // there is marked busy. One that does not read cleanly (damaged, or
      // moving or going away just now) is looked at again under its lock.
      Report report;
      std::string reason;
      if (ReadMetadata(path,
                       &report,
                       &reason,
                       have_attachment_directories ? &attachment_directories
                                                   : nullptr) ==
          MetadataResult::kSuccess) {
        report.busy = std::binary_search(
            lock_names.begin(), lock_names.end(),
            report_name.RemoveFinalExtension().value());
        reports->push_back(std::move(report));
        continue;
      }
    }
    // Reports are regular files; anything else under a report's name (a
    // directory, a link, a FIFO) is not one, and is the cleaner's.
    if (GetPathType(path) != PathType::kRegularFile)
      continue;
    ScopedLockFile lock_file;
    // A busy report is never waited for. The handler's listings skip it; an
    // operator's shows it as it was last written (metadata is replaced by a
    // rename, so it is read whole) and marked busy, or not at all when it is
    // going away meanwhile.
    if (!lock_file.ResetAcquire(path)) {
      Report report;
      std::string reason;
      if (damaged && errno == EEXIST &&
          ReadMetadata(path, &report, &reason) == MetadataResult::kSuccess) {
        report.busy = true;
        reports->push_back(std::move(report));
      }
      continue;
    }
    Report report;
    if (!damaged) {
      if (CleaningReadMetadata(path, &report) == MetadataResult::kSuccess)
        reports->push_back(std::move(report));
      continue;
    }
    // Gone (deleted, or moved to the other state) before the lock was had:
    // not a damaged report.
    if (GetPathType(path) != PathType::kRegularFile)
      continue;
    std::string reason;
    switch (ReadMetadata(path, &report, &reason)) {
      case MetadataResult::kSuccess:
        reports->push_back(std::move(report));
        break;
      case MetadataResult::kCorrupt: {
        DamagedReport damaged_report;
        damaged_report.file_path = path;
        // Named by a UUID, or it would not have been found; kept blank
        // otherwise.
        UUIDFromReportPath(path, &damaged_report.uuid);
        damaged_report.reason = std::move(reason);
        damaged->push_back(std::move(damaged_report));
        break;
      }
      case MetadataResult::kUnavailable:
        break;
    }
  }
  return kNoError;
}

int CrashReportDatabaseGeneric::CleanDatabase(time_t lockfile_ttl) {
  int removed = 0;
  const time_t now = time(nullptr);
  time_t cutoff;
  const bool have_cutoff = !__builtin_sub_overflow(now, lockfile_ttl, &cutoff);

  const base::FilePath new_directory = base_dir_.Append(kNewDirectory);
  DirectoryReader reader;
  if (have_cutoff && reader.Open(new_directory)) {
    base::FilePath filename;
    while (reader.NextFile(&filename) == DirectoryReader::Result::kSuccess) {
      const base::FilePath path = new_directory.Append(filename);
      timespec mtime;
      if (FileModificationTime(path, &mtime) && mtime.tv_sec <= cutoff &&
          LoggingRemoveFile(path)) {
        ++removed;
      }
    }
  }

  removed += CleanReportsInState(kPending, lockfile_ttl);
  removed += CleanReportsInState(kCompleted, lockfile_ttl);
  CleanOrphanedAttachments();
  return removed;
}

int CrashReportDatabaseGeneric::CleanReportsInState(ReportState state,
                                                    time_t lockfile_ttl) {
  const base::FilePath directory = base_dir_.Append(kReportDirectories[state]);
  DirectoryReader reader;
  if (!reader.Open(directory))
    return 0;

  int removed = 0;
  base::FilePath filename;
  while (reader.NextFile(&filename) == DirectoryReader::Result::kSuccess) {
    const base::FilePath path = directory.Append(filename);
    const base::FilePath::StringType extension = filename.FinalExtension();
    // The listing may still name a file that an earlier step (or another
    // process) has removed since.
    if (GetPathType(path) == PathType::kMissing)
      continue;

    if (extension == kCrashReportExtension) {
      // A report without metadata.
      ScopedLockFile lock_file;
      if (lock_file.ResetAcquire(path) && IsNotRegularFile(MetadataPath(path)) &&
          LoggingRemoveFile(path)) {
        ++removed;
        RemoveAttachmentsOfReportPath(path);
      }
    } else if (extension == kMetadataExtension) {
      // Metadata without a report.
      const base::FilePath report_path =
          ReplaceFinalExtension(path, kCrashReportExtension);
      ScopedLockFile lock_file;
      if (lock_file.ResetAcquire(report_path) && IsNotRegularFile(report_path) &&
          internal::RemoveLeftover(path)) {
        ++removed;
        RemoveAttachmentsOfReportPath(report_path);
      }
    } else if (extension == kLockExtension) {
      // Locks are only ever created as regular files; anything else there
      // (a symbolic link, say) was planted and would keep the report busy for
      // good. It goes, the report stays.
      if (GetPathType(path) != PathType::kRegularFile) {
        if (internal::RemoveLeftover(path))
          ++removed;
        continue;
      }
      // A lock whose holder is long gone: the report it guarded goes too.
      if (!ScopedLockFile::IsExpired(path, lockfile_ttl))
        continue;
      const base::FilePath report_path =
          ReplaceFinalExtension(path, kCrashReportExtension);
      const base::FilePath metadata_path = MetadataPath(path);
      bool success = true;
      if (GetPathType(report_path) == PathType::kRegularFile)
        success = LoggingRemoveFile(report_path);
      if (success && GetPathType(metadata_path) == PathType::kRegularFile)
        success = LoggingRemoveFile(metadata_path);
      if (success && LoggingRemoveFile(path)) {
        ++removed;
        RemoveAttachmentsOfReportPath(report_path);
      }
    } else if (extension == kTemporaryExtension) {
      // A metadata temporary is written only under the report's lock; when
      // the lock can be taken, its writer is gone.
      const base::FilePath metadata_path = path.RemoveFinalExtension();
      if (metadata_path.FinalExtension() != kMetadataExtension)
        continue;
      ScopedLockFile lock_file;
      if (lock_file.ResetAcquire(
              ReplaceFinalExtension(metadata_path, kCrashReportExtension)) &&
          internal::RemoveLeftover(path)) {
        ++removed;
      }
    }
  }
  return removed;
}

void CrashReportDatabaseGeneric::CleanOrphanedAttachments() {
  const base::FilePath root = AttachmentsRootPath();
  DirectoryReader reader;
  if (!reader.Open(root))
    return;

  base::FilePath filename;
  while (reader.NextFile(&filename) == DirectoryReader::Result::kSuccess) {
    const base::FilePath path = root.Append(filename);
    if (GetPathType(path) != PathType::kDirectory)
      continue;

    UUID uuid;
    if (!uuid.InitializeFromString(filename.value())) {
      LOG(ERROR) << "unexpected attachment dir name " << filename.value();
      continue;
    }

    // A report still being written keeps its attachments (and so does one
    // whose file in "new" cannot be looked at just now).
    if (GetPathType(ReportPath(uuid, kNew)) != PathType::kMissing)
      continue;

    // So does one that exists or is busy.
    ScopedLockFile lock_file;
    base::FilePath report_path;
    if (LocateAndLockReport(uuid, kSearchable, &report_path, &lock_file) ==
        kReportNotFound) {
      RemoveAttachmentsByUUID(uuid);
    }
  }
}

void CrashReportDatabaseGeneric::RemoveAttachmentsOfReportPath(
    const base::FilePath& path) {
  UUID uuid;
  if (UUIDFromReportPath(path, &uuid))
    RemoveAttachmentsByUUID(uuid);
}

}  // namespace wrenfold
