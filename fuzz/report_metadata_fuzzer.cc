// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: a report's metadata file "<uuid>.meta", as the report
// database reads it. The database directory may be shared with, or left
// behind by, other processes, so the file is outside input. The input is
// written over the metadata of a real pending report in a real database;
// an operator's listing must then either list the report with exactly the
// values of the file's fields or name it damaged, never both, and a failed
// upload attempt recorded on a listed report must read back as one more
// attempt, not uploaded and without a server ID (a pending report has none
// through the database's own writes), every other field unchanged.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "database/crash_report_database.h"
#include "database/database_records.h"
#include "fuzz/fuzz_support.h"
#include "util/file/file_io.h"

namespace {

using wrenfold::fuzz::Require;

template <typename T>
T Field(const uint8_t* data, size_t offset) {
  T value;
  memcpy(&value, data + offset, sizeof(value));
  return value;
}

// A database with one pending report, made once and removed at exit.
struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/wrenfold_metadata_fuzzer.XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "mkdtemp");
    directory = pattern;
    database = wrenfold::CrashReportDatabase::Initialize(
        wrenfold::base::FilePath(directory));
    Require(database != nullptr, "database");
    std::unique_ptr<wrenfold::CrashReportDatabase::NewReport> report;
    Require(database->PrepareNewCrashReport(&report) ==
                wrenfold::CrashReportDatabase::kNoError,
            "new report");
    Require(report->Writer()->Write("MDMP", 4), "minidump");
    Require(database->FinishedWritingCrashReport(std::move(report), &uuid) ==
                wrenfold::CrashReportDatabase::kNoError,
            "finished report");
    metadata_path = directory + "/pending/" + uuid.ToString() + ".meta";
  }
  ~Fixture() {
    database.reset();
    std::error_code error;
    std::filesystem::remove_all(directory, error);
  }

  std::string directory;
  std::unique_ptr<wrenfold::CrashReportDatabase> database;
  wrenfold::UUID uuid;
  std::string metadata_path;
};

// The one report the operator's listing gives, or null when it names the
// report damaged instead.
std::unique_ptr<wrenfold::CrashReportDatabase::Report> List(
    Fixture* fixture) {
  std::vector<wrenfold::CrashReportDatabase::Report> reports;
  std::vector<wrenfold::CrashReportDatabase::DamagedReport> damaged;
  Require(fixture->database->InspectReports(true, &reports, &damaged) ==
              wrenfold::CrashReportDatabase::kNoError,
          "listing failed");
  Require(reports.size() + damaged.size() == 1,
          "the report listed twice or lost");
  if (!damaged.empty()) {
    Require(damaged[0].uuid == fixture->uuid && !damaged[0].reason.empty(),
            "a damaged report without its name or reason");
    return nullptr;
  }
  Require(reports[0].uuid == fixture->uuid && !reports[0].busy,
          "another report listed");
  return std::make_unique<wrenfold::CrashReportDatabase::Report>(reports[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();
  static Fixture fixture_once;
  Fixture* const fixture = &fixture_once;

  {
    wrenfold::ScopedFileHandle file(wrenfold::LoggingOpenFileForWrite(
        wrenfold::base::FilePath(fixture->metadata_path),
        wrenfold::FileWriteMode::kTruncateOrCreate,
        wrenfold::FilePermissions::kOwnerOnly));
    Require(file.is_valid(), "open metadata");
    Require(size == 0 || wrenfold::LoggingWriteFile(file.get(), data, size),
            "write metadata");
  }

  using Metadata = wrenfold::ReportMetadata;
  const bool valid =
      size >= sizeof(Metadata) &&
      Field<int32_t>(data, offsetof(Metadata, version)) == Metadata::kVersion &&
      size - sizeof(Metadata) <=
          wrenfold::CrashReportDatabase::kMaxReportIDSize;
  const auto listed = List(fixture);
  Require(valid == (listed != nullptr), "a report judged wrongly");
  if (!listed)
    return 0;

  const uint8_t attributes = data[offsetof(Metadata, attributes)];
  Require(listed->upload_attempts ==
                  Field<int32_t>(data, offsetof(Metadata, upload_attempts)) &&
              listed->last_upload_attempt_time ==
                  Field<int64_t>(data,
                                 offsetof(Metadata, last_upload_attempt_time)) &&
              listed->creation_time ==
                  Field<int64_t>(data, offsetof(Metadata, creation_time)) &&
              listed->uploaded ==
                  ((attributes & Metadata::kAttributeUploaded) != 0) &&
              listed->upload_explicitly_requested ==
                  ((attributes &
                    Metadata::kAttributeUploadExplicitlyRequested) != 0) &&
              listed->id == std::string(reinterpret_cast<const char*>(data) +
                                            sizeof(Metadata),
                                        size - sizeof(Metadata)),
          "a field read other than written");

  // A failed upload attempt: the report is written back by the database.
  {
    std::unique_ptr<const wrenfold::CrashReportDatabase::UploadReport> upload;
    Require(fixture->database->GetReportForUploading(fixture->uuid, &upload) ==
                wrenfold::CrashReportDatabase::kNoError,
            "a listed report cannot be taken out");
  }
  const auto again = List(fixture);
  Require(again != nullptr, "a written report reads back damaged");
  const int32_t attempts =
      listed->upload_attempts == INT32_MAX ? INT32_MAX
                                           : listed->upload_attempts + 1;
  Require(again->upload_attempts == attempts && !again->uploaded &&
              again->last_upload_attempt_time != 0 &&
              again->creation_time == listed->creation_time &&
              again->upload_explicitly_requested ==
                  listed->upload_explicitly_requested &&
              again->id.empty(),
          "a field changed by writing the report back");
  return 0;
}
