// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: a database's settings file "settings.dat". The database
// directory may be shared with, or left behind by, other processes, so the
// file is outside input. The input is written as the file; a reader must
// then either give exactly the values of the record's fields or fail, and
// the owner must repair a damaged file to a fresh valid record, keep a valid
// one as it was, and read back what it writes.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "database/database_records.h"
#include "database/settings.h"
#include "fuzz/fuzz_support.h"
#include "util/file/file_io.h"

namespace {

using wrenfold::fuzz::Require;

// A directory for the settings file, made once and removed at exit.
struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/wrenfold_settings_fuzzer.XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "mkdtemp");
    directory = pattern;
    path = directory + "/settings.dat";
  }
  ~Fixture() {
    std::error_code error;
    std::filesystem::remove_all(directory, error);
  }
  std::string directory;
  std::string path;
};

struct Values {
  wrenfold::UUID client_id;
  bool uploads_enabled = false;
  time_t last_upload_attempt_time = 0;
};

// The values through a reader; false when any getter fails.
bool Read(const std::string& path, Values* values) {
  wrenfold::SettingsReader reader{wrenfold::base::FilePath(path)};
  return reader.GetClientID(&values->client_id) &&
         reader.GetUploadsEnabled(&values->uploads_enabled) &&
         reader.GetLastUploadAttemptTime(&values->last_upload_attempt_time);
}

// The record on disk, which must be exactly one record.
wrenfold::SettingsData OnDisk(const std::string& path) {
  struct stat st;
  Require(stat(path.c_str(), &st) == 0 &&
              st.st_size == sizeof(wrenfold::SettingsData),
          "a settings file that is not one record");
  wrenfold::SettingsData data;
  wrenfold::ScopedFileHandle file(
      wrenfold::LoggingOpenFileForRead(wrenfold::base::FilePath(path)));
  Require(file.is_valid() &&
              wrenfold::LoggingReadFileExactly(file.get(), &data, sizeof(data)),
          "read settings");
  Require(data.magic == wrenfold::SettingsData::kSettingsMagic &&
              data.version == wrenfold::SettingsData::kSettingsVersion &&
              data.padding_0 == 0 &&
              (data.options & ~wrenfold::SettingsData::kUploadsEnabled) == 0,
          "a record written with a foreign head, padding or option");
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();
  static Fixture fixture;

  {
    wrenfold::ScopedFileHandle file(wrenfold::LoggingOpenFileForWrite(
        wrenfold::base::FilePath(fixture.path),
        wrenfold::FileWriteMode::kTruncateOrCreate,
        wrenfold::FilePermissions::kOwnerOnly));
    Require(file.is_valid(), "open settings");
    Require(size == 0 || wrenfold::LoggingWriteFile(file.get(), data, size),
            "write settings");
  }

  using Data = wrenfold::SettingsData;
  Data record;
  memset(&record, 0, sizeof(record));
  memcpy(&record, data, std::min(size, sizeof(record)));
  const bool valid = size >= sizeof(Data) &&
                     record.magic == Data::kSettingsMagic &&
                     record.version == Data::kSettingsVersion;

  Values values;
  Require(Read(fixture.path, &values) == valid, "a record judged wrongly");
  if (valid) {
    Require(values.client_id == record.client_id &&
                values.uploads_enabled ==
                    ((record.options & Data::kUploadsEnabled) != 0) &&
                values.last_upload_attempt_time ==
                    record.last_upload_attempt_time,
            "a field read other than written");
  }

  // The owner repairs what is damaged and keeps what is not.
  wrenfold::Settings settings{wrenfold::base::FilePath(fixture.path)};
  Require(settings.Initialize(), "settings not initialized");
  Values kept;
  Require(Read(fixture.path, &kept), "a record left damaged");
  if (valid) {
    Require(kept.client_id == values.client_id &&
                kept.uploads_enabled == values.uploads_enabled &&
                kept.last_upload_attempt_time ==
                    values.last_upload_attempt_time,
            "a valid record changed by opening it");
  } else {
    Require(kept.client_id != wrenfold::UUID() && !kept.uploads_enabled &&
                kept.last_upload_attempt_time == 0,
            "a damaged record repaired to other than fresh defaults");
  }

  // What the owner writes reads back, the rest unchanged.
  const bool enable = !kept.uploads_enabled;
  const time_t when = static_cast<time_t>(record.last_upload_attempt_time ^ 1);
  Require(settings.SetUploadsEnabled(enable) &&
              settings.SetLastUploadAttemptTime(when),
          "settings not written");
  Values written;
  Require(Read(fixture.path, &written) && written.client_id == kept.client_id &&
              written.uploads_enabled == enable &&
              written.last_upload_attempt_time == when,
          "a written value read back other than written");
  const Data on_disk = OnDisk(fixture.path);
  Require(on_disk.client_id == kept.client_id, "client ID changed on disk");
  return 0;
}
