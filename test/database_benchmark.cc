// Copyright 2026 The Wrenfold Authors
//
// Measures the report database on many reports, each figure next to its
// floor from the same round: an operator's listing (what "wrenfold_database
// list" reads, and that command itself) and the handler's listing next to a
// plain readdir + open + read of the same metadata files; checking every
// report out; pruning them all next to readdir + unlink of the reports and
// metadata files of a second database of as many reports. Not a test: it
// prints medians and ranges.
//
// Usage: database_benchmark [REPORTS] [REPETITIONS]   (default 10000, 3)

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
#include "database/crash_report_database.h"
#include "database/prune_crash_reports.h"
#include "test/bench_stats.h"
#include "util/misc/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns the steady clock's elapsed time into fractional milliseconds, so a sample keeps
// sub-millisecond precision; Print later scales these to microseconds.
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
    // Only names ending in ".meta" count; a name shorter than five characters cannot end so, and
    // the length check keeps the pointer arithmetic inside the name: "a.meta" (6 characters) is
    // compared from offset 1.
    if (length < 5 || strcmp(entry->d_name + length - 5, ".meta") != 0)
      continue;
    const std::string path = directory + "/" + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    // A single read of up to 4096 bytes must return at least 32 bytes for the file to count; a
    // shorter file is skipped and so lowers the count that main checks against the number of
    // reports.
    if (read(fd, buffer, sizeof(buffer)) >= 32)
      ++count;
    close(fd);
  }
  closedir(dir);
  return count;
}

// readdir + unlink of every report and metadata file in |directory|;
// returns how many were removed.
size_t PlainUnlink(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (!dir)
    return 0;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    // Any name starting with '.' is skipped, which drops "." and "..". All names are gathered
    // before unlinking, so the directory does not change while readdir walks it.
    if (entry->d_name[0] != '.')
      names.push_back(entry->d_name);
  }
  closedir(dir);
  size_t count = 0;
  for (const std::string& name : names) {
    // Each successful unlink counts. Main expects twice the number of reports here, one report
    // file and one metadata file for each report.
    if (unlink((directory + "/" + name).c_str()) == 0)
      ++count;
  }
  return count;
}

// A database of |reports| finished reports at |path|; nullptr on failure.
std::unique_ptr<wrenfold::CrashReportDatabase> MakeDatabase(
    const wrenfold::base::FilePath& path,
    int reports,
    std::vector<wrenfold::UUID>* uuids) {
  using wrenfold::CrashReportDatabase;
  // If Initialize fails, or any report below cannot be prepared or finished, the function returns
  // nullptr and the partial database is dropped.
  std::unique_ptr<CrashReportDatabase> database =
      CrashReportDatabase::Initialize(path);
  if (!database)
    return nullptr;
  for (int i = 0; i < reports; ++i) {
    std::unique_ptr<CrashReportDatabase::NewReport> report;
    if (database->PrepareNewCrashReport(&report) !=
        CrashReportDatabase::kNoError) {
      return nullptr;
    }
    // Each report holds four bytes, so the timings measure the cost per file rather than the cost
    // of the data.
    report->Writer()->Write("MDMP", 4);
    wrenfold::UUID uuid;
    if (database->FinishedWritingCrashReport(std::move(report), &uuid) !=
        CrashReportDatabase::kNoError) {
      return nullptr;
    }
    // uuids is null for the second database, which exists only to be unlinked.
    if (uuids)
      uuids->push_back(uuid);
  }
  return database;
}

// Prints one row: the median and range of samples, and the ratio of that median to the median of
// floors. A floor median of zero prints 0.00x rather than dividing by zero.
void Print(const char* what,
           const std::vector<double>& samples,
           const std::vector<double>& floors,
           const char* floor_name) {
  // The summaries are kept in microseconds.
  auto micros = [](std::vector<double> milliseconds) {
    // The lambda takes its vector by value, so scaling to microseconds leaves the caller's samples
    // in milliseconds.
    for (double& value : milliseconds)
      value *= 1000;
    return wrenfold::bench::Summarize(std::move(milliseconds));
  };
  const wrenfold::bench::Summary summary = micros(samples);
  const wrenfold::bench::Summary floor = micros(floors);
  printf("  %-34s %s  %.2fx %s\n", what,
         wrenfold::bench::FormatMilliseconds(summary).c_str(),
         floor.median > 0 ? summary.median / floor.median : 0.0, floor_name);
}

}  // namespace

int main(int argc, char* argv[]) {
  using wrenfold::CrashReportDatabase;
  // atoi yields 0 for text that is not a number, so a bad argument reaches the usage error below
  // instead of running with zero reports.
  const int reports = argc > 1 ? atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? atoi(argv[2]) : 3;
  if (reports <= 0 || repetitions <= 0) {
    fprintf(stderr, "usage: %s [REPORTS] [REPETITIONS]\n", argv[0]);
    return 1;
  }

  const char* tmpdir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") +
                        "/wrenfold_bench.XXXXXX";
  // mkdtemp rewrites the six X's in place, so after it succeeds pattern names the created
  // directory, which root is then built from.
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    return 1;
  }
  const wrenfold::base::FilePath root(pattern);
  std::vector<double> plain_reads, operator_lists, tool_lists, handler_lists,
      checkouts, prunes, unlinks;
  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable)) {
    return 1;
  }
  const std::string tool =
      executable.DirName().Append("wrenfold_database").value();
  int status = 0;
  // A failure in a round sets status and ends the loop. Nothing is printed, but root is still
  // removed at the end.
  for (int round = 0; round < repetitions && status == 0; ++round) {
    // Each round gets fresh directories named by its number, e.g. "db0" and "unlinked0", because
    // the previous round's pruning and unlinking emptied its own.
    const wrenfold::base::FilePath path = root.Append("db" + std::to_string(round));
    const wrenfold::base::FilePath other_path =
        root.Append("unlinked" + std::to_string(round));
    std::vector<wrenfold::UUID> uuids;
    std::unique_ptr<CrashReportDatabase> database =
        MakeDatabase(path, reports, &uuids);
    // Both databases are built before any clock starts, so creating them is not part of any
    // figure.
    if (!database || !MakeDatabase(other_path, reports, nullptr)) {
      fprintf(stderr, "cannot create the databases\n");
      status = 1;
      break;
    }

    Clock::time_point start = Clock::now();
    const size_t plain_count =
        PlainReadMetadata(path.Append("pending").value());
    plain_reads.push_back(MillisecondsSince(start));

    start = Clock::now();
    std::vector<CrashReportDatabase::Report> listed;
    std::vector<CrashReportDatabase::DamagedReport> damaged;
    // damaged is filled but not checked; only the size of listed enters the count check.
    database->InspectReports(true, &listed, &damaged);
    operator_lists.push_back(MillisecondsSince(start));
    const size_t operator_count = listed.size();

    // The operator's command itself, its output thrown away.
    const std::string command = "'" + tool + "' --database='" +
                                path.value() + "' list pending >/dev/null";
    start = Clock::now();
    const int tool_status = system(command.c_str());
    tool_lists.push_back(MillisecondsSince(start));
    // A failing tool sets status, but the rest of this round's figures and its count check still
    // run; the loop stops after it.
    if (tool_status != 0) {
      fprintf(stderr, "%s failed\n", command.c_str());
      status = 1;
    }

    start = Clock::now();
    // listed is cleared so that its size below comes from GetPendingReports alone.
    listed.clear();
    database->GetPendingReports(&listed);
    handler_lists.push_back(MillisecondsSince(start));

    start = Clock::now();
    size_t checked_out = 0;
    // Looks up each UUID recorded at creation and counts only the lookups that return kNoError.
    for (const wrenfold::UUID& uuid : uuids) {
      CrashReportDatabase::Report report;
      if (database->LookUpCrashReport(uuid, &report) ==
          CrashReportDatabase::kNoError) {
        ++checked_out;
      }
    }
    checkouts.push_back(MillisecondsSince(start));

    start = Clock::now();
    wrenfold::DatabaseSizePruneCondition everything(0);
    // The count check below expects this call, with a size condition of 0, to prune every report.
    const size_t pruned =
        wrenfold::PruneCrashReportDatabase(database.get(), &everything);
    prunes.push_back(MillisecondsSince(start));

    start = Clock::now();
    // The second database is untouched by the timed calls above, so its pending directory still
    // holds all of its reports.
    const size_t unlinked = PlainUnlink(other_path.Append("pending").value());
    unlinks.push_back(MillisecondsSince(start));

    const size_t expected = static_cast<size_t>(reports);
    // With 10000 reports, every count must be 10000 and unlinked must be 20000. Any mismatch
    // prints all six counts and fails.
    if (plain_count != expected || operator_count != expected ||
        listed.size() != expected || checked_out != expected ||
        pruned != expected || unlinked != 2 * expected) {
      fprintf(stderr, "counts differ: %zu %zu %zu %zu %zu %zu\n", plain_count,
              operator_count, listed.size(), checked_out, pruned, unlinked);
      status = 1;
    }
  }
  if (status == 0) {
    printf("report database, %d reports (%d repetitions)\n", reports,
           repetitions);
    // The plain read is its own floor and so shows 1.00x. The listing and lookup rows are divided
    // by it, and the prune row by the plain unlink.
    Print("plain readdir+open+read", plain_reads, plain_reads, "plain");
    Print("list (operator, InspectReports)", operator_lists, plain_reads,
          "plain");
    Print("wrenfold_database list pending", tool_lists, plain_reads, "plain");
    Print("list (handler, GetPendingReports)", handler_lists, plain_reads,
          "plain");
    Print("LookUpCrashReport, each", checkouts, plain_reads, "plain");
    Print("plain readdir+unlink", unlinks, unlinks, "unlink");
    Print("prune all", prunes, unlinks, "unlink");
  }
  // Removes the databases of every round that ran, whatever status is.
  std::filesystem::remove_all(root.value());
  return status;
}
