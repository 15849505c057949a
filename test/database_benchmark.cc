// Copyright 2026 The Wrenfold Authors
//
// Measures the report database on many reports: listing, checking every
// report out, and pruning them all, next to a plain readdir + open + read of
// the same metadata files in the same run. Not a test: it prints figures.
//
// Usage: database_benchmark [REPORTS]   (default 10000)

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "client/crash_report_database.h"
#include "client/prune_crash_reports.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

// readdir + open + read of every metadata file in |directory|; returns how
// many were read.
size_t PlainReadMetadata(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (!dir)
    return 0;
  size_t count = 0;
  char buffer[4096];
  while (dirent* entry = readdir(dir)) {
    const size_t length = strlen(entry->d_name);
    if (length < 5 || strcmp(entry->d_name + length - 5, ".meta") != 0)
      continue;
    const std::string path = directory + "/" + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    if (read(fd, buffer, sizeof(buffer)) >= 32)
      ++count;
    close(fd);
  }
  closedir(dir);
  return count;
}

}  // namespace

int main(int argc, char* argv[]) {
  using wrenfold::CrashReportDatabase;
  const int reports = argc > 1 ? atoi(argv[1]) : 10000;
  if (reports <= 0) {
    fprintf(stderr, "usage: %s [REPORTS]\n", argv[0]);
    return 1;
  }

  const char* tmpdir = getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") +
                        "/wrenfold_bench.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    return 1;
  }
  const base::FilePath root(pattern);
  int status = 1;
  {
    std::unique_ptr<CrashReportDatabase> database =
        CrashReportDatabase::Initialize(root.Append("db"));
    if (!database) {
      fprintf(stderr, "cannot create the database\n");
      std::filesystem::remove_all(root.value());
      return 1;
    }

    Clock::time_point start = Clock::now();
    std::vector<wrenfold::UUID> uuids;
    for (int i = 0; i < reports; ++i) {
      std::unique_ptr<CrashReportDatabase::NewReport> report;
      if (database->PrepareNewCrashReport(&report) !=
          CrashReportDatabase::kNoError) {
        break;
      }
      report->Writer()->Write("MDMP", 4);
      wrenfold::UUID uuid;
      if (database->FinishedWritingCrashReport(std::move(report), &uuid) !=
          CrashReportDatabase::kNoError) {
        break;
      }
      uuids.push_back(uuid);
    }
    const double create_ms = MillisecondsSince(start);

    start = Clock::now();
    const size_t plain_count =
        PlainReadMetadata(root.Append("db").Append("pending").value());
    const double plain_ms = MillisecondsSince(start);

    start = Clock::now();
    std::vector<CrashReportDatabase::Report> listed;
    database->GetPendingReports(&listed);
    const double list_ms = MillisecondsSince(start);

    start = Clock::now();
    size_t checked_out = 0;
    for (const wrenfold::UUID& uuid : uuids) {
      CrashReportDatabase::Report report;
      if (database->LookUpCrashReport(uuid, &report) ==
          CrashReportDatabase::kNoError) {
        ++checked_out;
      }
    }
    const double checkout_ms = MillisecondsSince(start);

    start = Clock::now();
    wrenfold::DatabaseSizePruneCondition everything(0);
    const size_t pruned =
        wrenfold::PruneCrashReportDatabase(database.get(), &everything);
    const double prune_ms = MillisecondsSince(start);

    printf("reports created:                  %zu in %.1f ms\n",
           uuids.size(), create_ms);
    printf("plain readdir + open + read:      %zu in %.1f ms\n",
           plain_count, plain_ms);
    printf("GetPendingReports:                %zu in %.1f ms (%.1fx plain)\n",
           listed.size(), list_ms, plain_ms > 0 ? list_ms / plain_ms : 0.0);
    printf("LookUpCrashReport, each report:   %zu in %.1f ms (%.1fx plain)\n",
           checked_out, checkout_ms,
           plain_ms > 0 ? checkout_ms / plain_ms : 0.0);
    printf("PruneCrashReportDatabase, all:    %zu in %.1f ms (%.1fx plain)\n",
           pruned, prune_ms, plain_ms > 0 ? prune_ms / plain_ms : 0.0);
    status = listed.size() == uuids.size() && pruned == uuids.size() ? 0 : 1;
  }
  std::filesystem::remove_all(root.value());
  return status;
}
