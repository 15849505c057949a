// Copyright 2026 The Wrenfold Authors
//
// The records that the report database keeps on disk. All are little-endian
// and written and read as one block; the layouts are fixed and checked here.

#ifndef WRENFOLD_DATABASE_DATABASE_RECORDS_H_
#define WRENFOLD_DATABASE_DATABASE_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "util/misc/uuid.h"

namespace wrenfold {

// "settings.dat" in the database directory.
struct SettingsData {
  // kSettingsMagic: 'WFds' read as a big-endian constant.
  static constexpr uint32_t kSettingsMagic = 0x57466473;
  // kSettingsVersion: the only layout there is.
  static constexpr uint32_t kSettingsVersion = 1;
  // Bit of `options`: uploads are enabled.
  static constexpr uint32_t kUploadsEnabled = 1;

  uint32_t magic = kSettingsMagic;      // kSettingsMagic
  uint32_t version = kSettingsVersion;  // kSettingsVersion
  uint32_t options = 0;                 // bit set, kUploadsEnabled; others 0
  uint32_t padding_0 = 0;               // written as 0
  int64_t last_upload_attempt_time = 0; // seconds since the epoch, 0 if never
  UUID client_id{};                     // the installation's ID, as in memory
};
static_assert(sizeof(SettingsData) == 40);
static_assert(offsetof(SettingsData, last_upload_attempt_time) == 16);
static_assert(offsetof(SettingsData, client_id) == 24);

// The fixed head of a report's metadata file "<uuid>.meta". The server's
// report ID follows it as raw bytes up to the end of the file.
struct ReportMetadata {
  static constexpr int32_t kVersion = 1;
  // Bits of `attributes`.
  static constexpr uint8_t kAttributeUploaded = 1 << 0;
  static constexpr uint8_t kAttributeUploadExplicitlyRequested = 1 << 1;

  int32_t version = kVersion;            // always kVersion
  int32_t upload_attempts = 0;           // successful or not
  int64_t last_upload_attempt_time = 0;  // seconds since the epoch, 0 if none
  int64_t creation_time = 0;             // seconds since the epoch
  uint8_t attributes = 0;                // kAttribute* bits; others 0
  uint8_t padding[7] = {};               // written as 0, ignored when read
};
static_assert(sizeof(ReportMetadata) == 32);
static_assert(offsetof(ReportMetadata, creation_time) == 16);
static_assert(offsetof(ReportMetadata, attributes) == 24);

// A report's lock file "<uuid>.lock": who created it holds the lock.
struct LockFileRecord {
  int64_t creation_time;  // time() when the lock was taken
  int32_t pid;            // the process that took it (absent in 8-byte locks)
  int32_t reserved;       // 0
};
static_assert(sizeof(LockFileRecord) == 16);
static_assert(offsetof(LockFileRecord, pid) == 8);

static_assert(std::is_trivially_copyable_v<SettingsData>);
static_assert(std::is_trivially_copyable_v<ReportMetadata>);

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_DATABASE_RECORDS_H_
