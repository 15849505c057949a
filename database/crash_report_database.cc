// Copyright 2026 The Wrenfold Authors

#include "database/crash_report_database.h"

#include <utility>

#include "base/logging.h"
#include "database/database_file_util.h"
#include "database/settings.h"
#include "util/file/directory_reader.h"
#include "util/file/filesystem.h"

namespace wrenfold {

namespace {

constexpr char kAttachmentsDirectory[] = "attachments";

// The highest "-<n>" suffix tried for an attachment name that is taken.
constexpr int kMaxUniqueFileSuffix = 4095;

// Keeps only ASCII letters, digits, '-', '.' and '_', so a name cannot leave
// the attachment directory or carry control characters.
std::string FixAttachmentName(std::string name) {
  for (char& c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                         c == '_';
    if (!allowed)
      c = '_';
  }
  return name;
}

// The first of "name", "stem-1.ext", "stem-2.ext", ... in |directory| under
// which no regular file exists. The extension is the name's last two
// extensions ("a.tar.gz" gives "a" and ".tar.gz"). If all are taken, logs and
// returns the first, whose exclusive creation then fails.
base::FilePath EnsureUniqueFile(const base::FilePath& directory,
                                const std::string& name) {
  const base::FilePath first = directory.Append(name);
  if (!IsRegularFile(first))
    return first;

  const base::FilePath base_name = base::FilePath(name).BaseName();
  const base::FilePath::StringType last_extension = base_name.FinalExtension();
  const base::FilePath without_last = base_name.RemoveFinalExtension();
  const base::FilePath::StringType extension =
      without_last.FinalExtension() + last_extension;
  const base::FilePath::StringType stem =
      without_last.RemoveFinalExtension().value();

  for (int i = 1; i <= kMaxUniqueFileSuffix; ++i) {
    const base::FilePath candidate =
        directory.Append(stem + "-" + std::to_string(i) + extension);
    if (!IsRegularFile(candidate))
      return candidate;
  }
  LOG(ERROR) << "failed to find a unique file name for " << name;
  return first;
}

}  // namespace

CrashReportDatabase::Report::Report()
    : uuid(),
      file_path(),
      id(),
      creation_time(0),
      uploaded(false),
      last_upload_attempt_time(0),
      upload_attempts(0),
      upload_explicitly_requested(false),
      total_size(0) {
  uuid.InitializeToZero();
}

CrashReportDatabase::NewReport::NewReport()
    : writer_(std::make_unique<FileWriter>()),
      reader_(),
      file_remover_(),
      attachment_writers_(),
      attachment_removers_(),
      uuid_(),
      database_(nullptr) {
  uuid_.InitializeToZero();
}

CrashReportDatabase::NewReport::~NewReport() {
  // Files still open are closed here, where a failing close (a late write
  // error) is only logged: the report is being discarded anyway.
  if (writer_ && writer_->is_open())
    writer_->LoggingClose();
  for (const std::unique_ptr<FileWriter>& writer : attachment_writers_) {
    if (writer->is_open())
      writer->LoggingClose();
  }

  // Attachments first, then the minidump.
  const bool unfinished = file_remover_.is_valid();
  attachment_removers_.clear();
  file_remover_.reset();
  // An unfinished report also takes back the attachment directory it made, so
  // a failed report leaves nothing behind. It is empty unless someone else
  // put files there; then it stays for orphan cleaning.
  if (unfinished && database_) {
    const base::FilePath directory = database_->AttachmentsPath(uuid_);
    if (internal::GetPathType(directory) == internal::PathType::kDirectory)
      LoggingRemoveDirectory(directory);
  }
}

bool CrashReportDatabase::NewReport::Initialize(
    CrashReportDatabase* database,
    const base::FilePath& directory,
    const base::FilePath::StringType& extension) {
  database_ = database;
  uuid_.InitializeWithNew();
  const base::FilePath path = directory.Append(uuid_.ToString() + extension);
  // Exclusive creation never follows a symbolic link planted at |path|.
  if (!writer_->Open(
          path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly)) {
    return false;
  }
  file_remover_.reset(path);
  return true;
}

FileReaderInterface* CrashReportDatabase::NewReport::Reader() {
  auto reader = std::make_unique<FileReader>();
  if (!reader->Open(file_remover_.get()))
    return nullptr;
  reader_ = std::move(reader);
  return reader_.get();
}

FileWriter* CrashReportDatabase::NewReport::AddAttachment(
    const std::string& name) {
  const base::FilePath directory = database_->AttachmentsPath(uuid_);
  if (!internal::EnsurePrivateDirectory(directory, true, false))
    return nullptr;

  const base::FilePath path =
      EnsureUniqueFile(directory, FixAttachmentName(name));
  auto writer = std::make_unique<FileWriter>();
  if (!writer->Open(
          path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly)) {
    return nullptr;
  }
  attachment_writers_.push_back(std::move(writer));
  attachment_removers_.emplace_back(path);
  return attachment_writers_.back().get();
}

CrashReportDatabase::UploadReport::UploadReport()
    : Report(),
      reader_(),
      database_(nullptr),
      attachment_readers_(),
      attachment_map_() {}

CrashReportDatabase::UploadReport::~UploadReport() {
  if (database_) {
    // The upload was not completed: count a failed attempt.
    database_->RecordUploadAttempt(this, false, std::string());
    database_ = nullptr;
  }
}

bool CrashReportDatabase::UploadReport::Initialize(
    const base::FilePath& path,
    CrashReportDatabase* database) {
  database_ = database;
  InitializeAttachments();
  auto reader = std::make_unique<FileReader>();
  if (!reader->Open(path))
    return false;
  reader_ = std::move(reader);
  return true;
}

void CrashReportDatabase::UploadReport::InitializeAttachments() {
  const base::FilePath directory = database_->AttachmentsPath(uuid);
  switch (internal::GetPathType(directory)) {
    case internal::PathType::kMissing:
      // A report without attachments.
      return;
    case internal::PathType::kDirectory:
      break;
    case internal::PathType::kError:
      return;
    default:
      // Never read through a link: it could point anywhere.
      LOG(ERROR) << directory << " not a directory";
      return;
  }

  DirectoryReader reader;
  if (!reader.Open(directory))
    return;
  base::FilePath filename;
  DirectoryReader::Result result;
  while ((result = reader.NextFile(&filename)) ==
         DirectoryReader::Result::kSuccess) {
    const base::FilePath path = directory.Append(filename);
    // Only regular files: a link is not followed, a subdirectory not read.
    if (internal::GetPathType(path) != internal::PathType::kRegularFile)
      continue;
    auto file_reader = std::make_unique<FileReader>();
    if (!file_reader->Open(path))
      continue;
    attachment_map_[filename.value()] = file_reader.get();
    attachment_readers_.push_back(std::move(file_reader));
  }
}

CrashReportDatabase::OperationStatus CrashReportDatabase::RecordUploadComplete(
    std::unique_ptr<const UploadReport> report_in,
    const std::string& id) {
  UploadReport* report = const_cast<UploadReport*>(report_in.get());
  report->database_ = nullptr;
  // |report_in| still holds the report's lock while the attempt is recorded.
  return RecordUploadAttempt(report, true, id);
}

base::FilePath CrashReportDatabase::AttachmentsRootPath() {
  return DatabasePath().Append(kAttachmentsDirectory);
}

base::FilePath CrashReportDatabase::AttachmentsPath(const UUID& uuid) {
  return AttachmentsRootPath().Append(uuid.ToString());
}

void CrashReportDatabase::RemoveAttachmentsByUUID(const UUID& uuid) {
  const base::FilePath directory = AttachmentsPath(uuid);
  // Not a directory (a link, say): nothing of ours to remove.
  if (internal::GetPathType(directory) != internal::PathType::kDirectory)
    return;

  DirectoryReader reader;
  if (!reader.Open(directory))
    return;
  base::FilePath filename;
  while (reader.NextFile(&filename) == DirectoryReader::Result::kSuccess)
    LoggingRemoveFile(directory.Append(filename));
  LoggingRemoveDirectory(directory);
}

}  // namespace wrenfold
