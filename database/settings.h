// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_DATABASE_SETTINGS_H_
#define WRENFOLD_DATABASE_SETTINGS_H_

#include <time.h>

#include <atomic>

#include "base/files/file_path.h"
#include "database/database_records.h"
#include "util/file/file_io.h"
#include "util/misc/uuid.h"

namespace wrenfold {

namespace internal {

// A descriptor that holds an advisory whole-file lock. Releasing it first
// unlocks (logged on failure) and then closes the file.
class ScopedLockedFileHandle {
 public:
  ScopedLockedFileHandle() = default;
  explicit ScopedLockedFileHandle(FileHandle handle) : handle_(handle) {}
  ScopedLockedFileHandle(ScopedLockedFileHandle&& other) noexcept;
  ScopedLockedFileHandle& operator=(ScopedLockedFileHandle&& other) noexcept;
  ScopedLockedFileHandle(const ScopedLockedFileHandle&) = delete;
  ScopedLockedFileHandle& operator=(const ScopedLockedFileHandle&) = delete;
  ~ScopedLockedFileHandle() { reset(); }

  void reset();
  FileHandle get() const { return handle_; }
  bool is_valid() const { return handle_ != kInvalidFileHandle; }

 private:
  FileHandle handle_ = kInvalidFileHandle;
};

}  // namespace internal

// Reads the settings file "settings.dat" of a database without ever changing
// it, for a process that looks at another's database. Every getter reads the
// whole file under a shared lock; a damaged file makes it return false.
class SettingsReader {
 public:
  using Data = SettingsData;
  static constexpr uint32_t kSettingsMagic = SettingsData::kSettingsMagic;
  static constexpr uint32_t kSettingsVersion = SettingsData::kSettingsVersion;
  static constexpr uint32_t kUploadsEnabled = SettingsData::kUploadsEnabled;

  explicit SettingsReader(const base::FilePath& file_path);
  SettingsReader(const SettingsReader&) = delete;
  SettingsReader& operator=(const SettingsReader&) = delete;
  virtual ~SettingsReader();

  // Each returns false and leaves its output unchanged when the file cannot
  // be read.
  bool GetClientID(UUID* client_id);
  bool GetUploadsEnabled(bool* enabled);
  bool GetLastUploadAttemptTime(time_t* time);

 protected:
  enum class InitializationState { kUninitialized, kInvalid, kValid };

  SettingsReader(const base::FilePath& file_path, InitializationState state);

  // Reads the whole record into |out_data|.
  virtual bool OpenAndReadSettings(Data* out_data);

  // Opens the file read-only (logged) under a shared lock.
  internal::ScopedLockedFileHandle OpenForReading() const;

  // Reads the record from the start of |handle|. A short, foreign or
  // wrong-version record logs one error line; an empty file or (unless
  // |log_read_error|) a read error fails silently.
  static bool ReadSettings(FileHandle handle,
                           Data* out_data,
                           bool log_read_error);

  const base::FilePath& file_path() const { return file_path_; }

  const base::FilePath file_path_;
  std::atomic<InitializationState> initialized_;
};

// The settings of the database that owns them: reads like SettingsReader,
// writes under an exclusive lock, and repairs a damaged file by writing fresh
// defaults (a new client ID, uploads disabled).
class Settings final : public SettingsReader {
 public:
  explicit Settings(const base::FilePath& file_path);
  ~Settings() override;

  // Creates the file, or repairs it, as needed. Called once by the database.
  bool Initialize();

  bool SetUploadsEnabled(bool enabled);
  bool SetLastUploadAttemptTime(time_t time);

 private:
  bool OpenAndReadSettings(Data* out_data) override;

  // Opens read-write in |mode| under the exclusive lock; the open is logged
  // when |log_open_error|.
  internal::ScopedLockedFileHandle OpenForReadingAndWriting(
      FileWriteMode mode,
      bool log_open_error);

  // Opens for writing, reads the record, and creates or repairs the file as
  // needed. Returns the handle still locked for the caller's write.
  internal::ScopedLockedFileHandle OpenForWritingAndReadSettings(
      Data* out_data);

  // Writes a fresh record with a new client ID.
  bool InitializeSettings(FileHandle handle);

  // Rewrites a damaged file under the exclusive lock, unless another user
  // repaired it meanwhile. Opens the file itself when |handle| is invalid.
  bool RecoverSettings(FileHandle handle, Data* out_data);

  // Replaces the record: the 40 bytes at offset 0, then the file cut to 40
  // bytes, so a failed write never leaves an empty file behind.
  static bool WriteSettings(FileHandle handle, const Data& data);
};

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_SETTINGS_H_
