// Copyright 2026 The Wrenfold Authors

#include "database/settings.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "database/database_file_util.h"

namespace wrenfold {

namespace internal {

ScopedLockedFileHandle::ScopedLockedFileHandle(
    ScopedLockedFileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidFileHandle)) {}

ScopedLockedFileHandle& ScopedLockedFileHandle::operator=(
    ScopedLockedFileHandle&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = std::exchange(other.handle_, kInvalidFileHandle);
  }
  return *this;
}

void ScopedLockedFileHandle::reset() {
  if (handle_ == kInvalidFileHandle)
    return;
  LoggingUnlockFile(handle_);
  CheckedCloseFile(handle_);
  handle_ = kInvalidFileHandle;
}

namespace {

// Opens |path| (never through a symbolic link) and takes the whole-file lock,
// blocking until it is granted. A failed lock closes the file.
ScopedLockedFileHandle MakeScopedLockedFileHandle(const base::FilePath& path,
                                                  bool write,
                                                  FileWriteMode mode,
                                                  bool log_open_error) {
  ScopedFileHandle file(OpenFileNoFollow(path,
                                         write,
                                         mode,
                                         FilePermissions::kOwnerOnly,
                                         log_open_error,
                                         nullptr));
  if (!file.is_valid())
    return ScopedLockedFileHandle();
  if (LoggingLockFile(file.get(),
                      write ? FileLocking::kExclusive : FileLocking::kShared,
                      FileLockingBlocking::kBlocking) !=
      FileLockingResult::kSuccess) {
    return ScopedLockedFileHandle();
  }
  return ScopedLockedFileHandle(file.release());
}

}  // namespace
}  // namespace internal

using internal::ScopedLockedFileHandle;

SettingsReader::SettingsReader(const base::FilePath& file_path)
    : SettingsReader(file_path, InitializationState::kValid) {}

SettingsReader::SettingsReader(const base::FilePath& file_path,
                               InitializationState state)
    : file_path_(file_path), initialized_(state) {}

SettingsReader::~SettingsReader() = default;

bool SettingsReader::GetClientID(UUID* client_id) {
  Data settings;
  if (!OpenAndReadSettings(&settings))
    return false;
  *client_id = settings.client_id;
  return true;
}

bool SettingsReader::GetUploadsEnabled(bool* enabled) {
  Data settings;
  if (!OpenAndReadSettings(&settings))
    return false;
  *enabled = (settings.options & kUploadsEnabled) != 0;
  return true;
}

bool SettingsReader::GetLastUploadAttemptTime(time_t* time) {
  Data settings;
  if (!OpenAndReadSettings(&settings))
    return false;
  *time = static_cast<time_t>(settings.last_upload_attempt_time);
  return true;
}

bool SettingsReader::OpenAndReadSettings(Data* out_data) {
  // The shared lock keeps a reader from seeing a record in the middle of a
  // writer's update.
  ScopedLockedFileHandle handle = OpenForReading();
  if (!handle.is_valid())
    return false;
  return ReadSettings(handle.get(), out_data, true);
}

ScopedLockedFileHandle SettingsReader::OpenForReading() const {
  return internal::MakeScopedLockedFileHandle(
      file_path_, false, FileWriteMode::kReuseOrFail, true);
}

// static
bool SettingsReader::ReadSettings(FileHandle handle,
                                  Data* out_data,
                                  bool log_read_error) {
  if (LoggingSeekFile(handle, 0, SEEK_SET) != 0)
    return false;

  memset(static_cast<void*>(out_data), 0, sizeof(*out_data));
  // A longer file is read by its first record.
  const FileOperationResult bytes_read =
      log_read_error ? LoggingReadFileUntil(handle, out_data, sizeof(*out_data))
                     : ReadFileUntil(handle, out_data, sizeof(*out_data));
  if (bytes_read <= 0)
    return false;

  if (static_cast<size_t>(bytes_read) < sizeof(*out_data)) {
    LOG(ERROR) << "Settings file too small: minimum " << sizeof(*out_data)
               << ", observed " << bytes_read;
    return false;
  }
  if (out_data->magic != kSettingsMagic) {
    LOG(ERROR) << "Settings magic is not " << kSettingsMagic;
    return false;
  }
  if (out_data->version != kSettingsVersion) {
    LOG(ERROR) << "Settings version is not " << kSettingsVersion;
    return false;
  }
  return true;
}

Settings::Settings(const base::FilePath& file_path)
    : SettingsReader(file_path, InitializationState::kUninitialized) {}

Settings::~Settings() = default;

bool Settings::Initialize() {
  initialized_ = InitializationState::kInvalid;
  Data settings;
  if (!OpenForWritingAndReadSettings(&settings).is_valid())
    return false;
  initialized_ = InitializationState::kValid;
  return true;
}

bool Settings::SetUploadsEnabled(bool enabled) {
  Data settings;
  ScopedLockedFileHandle handle = OpenForWritingAndReadSettings(&settings);
  if (!handle.is_valid())
    return false;
  if (enabled)
    settings.options |= kUploadsEnabled;
  else
    settings.options &= ~kUploadsEnabled;
  return WriteSettings(handle.get(), settings);
}

bool Settings::SetLastUploadAttemptTime(time_t time) {
  Data settings;
  ScopedLockedFileHandle handle = OpenForWritingAndReadSettings(&settings);
  if (!handle.is_valid())
    return false;
  settings.last_upload_attempt_time = time;
  return WriteSettings(handle.get(), settings);
}

bool Settings::OpenAndReadSettings(Data* out_data) {
  ScopedLockedFileHandle handle = OpenForReading();
  if (!handle.is_valid())
    return false;
  if (ReadSettings(handle.get(), out_data, true))
    return true;

  // The shared lock cannot be upgraded without a window; let go and repair
  // under the exclusive lock, re-reading first.
  handle.reset();
  return RecoverSettings(kInvalidFileHandle, out_data);
}

ScopedLockedFileHandle Settings::OpenForReadingAndWriting(FileWriteMode mode,
                                                          bool log_open_error) {
  return internal::MakeScopedLockedFileHandle(
      file_path(), true, mode, log_open_error);
}

ScopedLockedFileHandle Settings::OpenForWritingAndReadSettings(
    Data* out_data) {
  ScopedLockedFileHandle handle;
  bool created = false;
  if (initialized_ == InitializationState::kValid) {
    handle = OpenForReadingAndWriting(FileWriteMode::kReuseOrCreate, true);
  } else {
    // First use: an existing file is the normal case; a missing one is made
    // here without a message, and a file that another process created in
    // between is reused.
    handle = OpenForReadingAndWriting(FileWriteMode::kReuseOrFail, false);
    if (!handle.is_valid()) {
      handle = OpenForReadingAndWriting(FileWriteMode::kCreateOrFail, false);
      if (handle.is_valid()) {
        created = true;
      } else {
        handle = OpenForReadingAndWriting(FileWriteMode::kReuseOrCreate, true);
      }
    }
  }
  if (!handle.is_valid())
    return ScopedLockedFileHandle();

  // A file made just now is empty; that is not worth a line.
  if (!ReadSettings(handle.get(), out_data, !created) &&
      !RecoverSettings(handle.get(), out_data)) {
    return ScopedLockedFileHandle();
  }
  return handle;
}

bool Settings::InitializeSettings(FileHandle handle) {
  Data settings;
  settings.client_id.InitializeWithNew();
  return WriteSettings(handle, settings);
}

bool Settings::RecoverSettings(FileHandle handle, Data* out_data) {
  ScopedLockedFileHandle scoped_handle;
  if (handle == kInvalidFileHandle) {
    scoped_handle =
        OpenForReadingAndWriting(FileWriteMode::kReuseOrCreate, true);
    handle = scoped_handle.get();
    // Another user may have repaired the file before the lock was granted.
    if (handle != kInvalidFileHandle && ReadSettings(handle, out_data, true))
      return true;
  }
  if (handle == kInvalidFileHandle) {
    LOG(ERROR) << "Invalid file handle";
    return false;
  }

  if (!InitializeSettings(handle))
    return false;
  return ReadSettings(handle, out_data, true);
}

// static
bool Settings::WriteSettings(FileHandle handle, const Data& data) {
  // The record read from a file written elsewhere may carry padding or
  // option bits this version has no name for; they are written as 0, as the
  // layout says, rather than passed on.
  Data record = data;
  record.options &= kUploadsEnabled;
  record.padding_0 = 0;
  if (LoggingSeekFile(handle, 0, SEEK_SET) != 0)
    return false;
  if (!LoggingWriteFile(handle, &record, sizeof(record)))
    return false;
  // Cut whatever a longer file held after the record.
  if (HANDLE_EINTR(ftruncate(handle, sizeof(data))) != 0) {
    PLOG(ERROR) << "ftruncate";
    return false;
  }
  return true;
}

}  // namespace wrenfold
