// Copyright 2026 The Wrenfold Authors
//
// One database under load from every side at once: crashing clients whose
// handlers write reports into it, while other processes list, delete and
// prune its reports. Whatever the interleaving, every report written is
// listed at the end, deleted or pruned, exactly once; a listed report is
// always whole; and no process fails for a reason other than having lost a
// race for a report (busy, or already gone).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/test_support/child_process.h"
#include "database/test_support/database_test_util.h"
#include "snapshot/test_support/report_minidump.h"
#include "gtest/gtest.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "util/test_support/run_program.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace {

// The crashes, and how many run at once. Each client starts a handler of
// its own, so this many handlers write the database side by side.
constexpr int kCrashes = 6;
constexpr int kCrashesAtOnce = 3;
// The listers, deleters and pruner go on at least this long, and past the
// last crash.
constexpr auto kMinimumLoad = std::chrono::seconds(3);
// The deleter stops after this many reports, and the pruner keeps about the
// newest kPruneKeeps, so that some reports are left to list at the end.
constexpr size_t kMaxDeletes = 2;
constexpr unsigned long long kPruneKeeps = 3;

struct Listed {
  std::string uuid;
  std::string state;
  long long creation_time;
  unsigned long long total_size;
  bool busy;
};

// Runs the database tool on |database|.
test::ProgramResult Tool(const base::FilePath& database,
                         std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "--database=" + database.value());
  arguments.insert(arguments.begin(), "--json");
  return test::RunSiblingProgram("wrenfold_database", arguments);
}

// The reports of a "--json list", every one of them well-formed: a report
// named damaged fails the test.
std::vector<Listed> ParseListing(const std::string& json) {
  static const std::regex report(
      "\\{\"uuid\": \"([0-9a-f-]{36})\", \"state\": \"(pending|completed)\", "
      "\"creation_time\": (-?[0-9]+), [^\\n]*\"total_size\": ([0-9]+), "
      "(\"busy\": true, )?\"attachments\"");
  std::vector<Listed> listed;
  std::string::size_type start = 0;
  while (start < json.size()) {
    std::string::size_type end = json.find('\n', start);
    if (end == std::string::npos)
      end = json.size();
    const std::string line = json.substr(start, end - start);
    start = end + 1;
    if (line.find("\"uuid\"") == std::string::npos)
      continue;
    EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
    std::smatch match;
    if (!std::regex_search(line, match, report)) {
      ADD_FAILURE() << "not a report: " << line;
      continue;
    }
    listed.push_back({match[1], match[2], std::stoll(match[3]),
                      std::stoull(match[4]), match[5].matched});
  }
  return listed;
}

// Whether the minidump of |report| is whole. A report deleted or pruned
// before it could be opened is gone, not broken; once open, the file is read
// whole even if it is deleted meanwhile.
void ExpectWhole(const base::FilePath& database, const Listed& report) {
  const base::FilePath path =
      database.Append(report.state).Append(report.uuid + ".dmp");
  ScopedFileHandle file(open(path.value().c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_valid()) {
    EXPECT_EQ(errno, ENOENT) << path.value();
    return;
  }
  const base::FilePath open_file(
      "/proc/self/fd/" + std::to_string(file.get()));
  EXPECT_TRUE(test::ReadReportMinidump(open_file))
      << "a listed report that is not whole: " << report.uuid;
}

// Starts a crashing client that starts its handler on |database|, its
// standard error going to |stderr_path|.
pid_t StartCrash(const base::FilePath& database,
                 const std::string& stderr_path) {
  const std::string program = test::TestProgramPath("crashing_client").value();
  const std::string database_arg = "--database=" + database.value();
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT, 0600);
    const int out = open("/dev/null", O_WRONLY);
    if (err < 0 || out < 0 || dup2(err, STDERR_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0) {
      _exit(126);
    }
    execl(program.c_str(), program.c_str(), database_arg.c_str(), "segv",
          nullptr);
    _exit(127);
  }
  return pid;
}

TEST(DatabaseConcurrency, CrashesAgainstListersDeletersAndPruners) {
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  // Made before anything lists it: the tool never makes a database.
  {
    std::unique_ptr<CrashReportDatabase> db =
        CrashReportDatabase::Initialize(database);
    ASSERT_TRUE(db);
  }

  std::atomic<bool> stop(false);
  std::mutex mutex;  // guards what follows
  std::set<std::string> ever_listed;
  std::set<std::string> deleted;
  size_t pruned = 0;
  unsigned long long largest_report = 0;

  // Every report is made during the test, so its metadata says so.
  const time_t test_start = time(nullptr);
  auto lister = [&] {
    while (!stop.load()) {
      const test::ProgramResult list = Tool(database, {"list"});
      EXPECT_EQ(list.status, 0) << list.err;
      EXPECT_EQ(list.err, "");
      for (const Listed& report : ParseListing(list.out)) {
        ExpectWhole(database, report);
        EXPECT_GE(report.creation_time, test_start) << report.uuid;
        EXPECT_LE(report.creation_time, time(nullptr)) << report.uuid;
        std::lock_guard<std::mutex> lock(mutex);
        ever_listed.insert(report.uuid);
        largest_report = std::max(largest_report, report.total_size);
      }
    }
  };

  // Deletes the first report of each listing; losing the report to the
  // pruner (it is busy, or gone) is the only acceptable failure.
  auto deleter = [&] {
    while (!stop.load()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (deleted.size() >= kMaxDeletes)
          break;
      }
      const test::ProgramResult list = Tool(database, {"list", "pending"});
      EXPECT_EQ(list.status, 0) << list.err;
      const std::vector<Listed> reports = ParseListing(list.out);
      if (reports.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      const test::ProgramResult del =
          Tool(database, {"delete", reports[0].uuid});
      if (del.status == 0) {
        EXPECT_EQ(del.out,
                  "{\"uuid\": \"" + reports[0].uuid + "\", \"deleted\": true}\n");
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(deleted.insert(reports[0].uuid).second)
            << "deleted twice: " << reports[0].uuid;
      } else {
        EXPECT_TRUE(del.err.find(" is busy ") != std::string::npos ||
                    del.err.find("no report ") != std::string::npos)
            << del.err;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  };

  // Keeps about the kPruneKeeps newest reports, by size.
  auto pruner = [&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      unsigned long long size;
      {
        std::lock_guard<std::mutex> lock(mutex);
        size = largest_report;
      }
      if (size == 0)
        continue;
      const test::ProgramResult prune = Tool(
          database,
          {"prune",
           "--max-size-kb=" + std::to_string(kPruneKeeps * size / 1024 + 1)});
      EXPECT_EQ(prune.status, 0) << prune.err;
      EXPECT_EQ(prune.err, "");
      std::smatch match;
      static const std::regex count("^\\{\"deleted\": ([0-9]+)\\}\n$");
      if (!std::regex_search(prune.out, match, count)) {
        ADD_FAILURE() << prune.out;
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex);
      pruned += std::stoul(match[1]);
    }
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> load;
  load.emplace_back(lister);
  load.emplace_back(lister);
  load.emplace_back(deleter);
  load.emplace_back(pruner);

  // The crashes, a few at a time.
  int completed = 0;
  for (int wave = 0; wave < kCrashes / kCrashesAtOnce; ++wave) {
    std::vector<std::pair<pid_t, std::string>> clients;
    for (int i = 0; i < kCrashesAtOnce; ++i) {
      const std::string err = temp_dir.path()
                                  .Append("client" + std::to_string(wave) +
                                          "_" + std::to_string(i))
                                  .value();
      const pid_t pid = StartCrash(database, err);
      ASSERT_GT(pid, 0);
      clients.emplace_back(pid, err);
    }
    for (const auto& [pid, err_path] : clients) {
      int status = 0;
      if (!test::WaitOrKill(pid, &status, 60)) {
        ADD_FAILURE() << "a client did not end";
        continue;
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
          << status;
      std::string err;
      ASSERT_TRUE(LoggingReadEntireFile(base::FilePath(err_path), &err));
      const std::string done =
          "reply " +
          std::to_string(ExceptionHandlerProtocol::ServerToClientMessage::
                             kTypeCrashDumpComplete);
      EXPECT_NE(err.find(done), std::string::npos) << err;
      if (err.find(done) != std::string::npos)
        ++completed;
    }
  }
  while (std::chrono::steady_clock::now() - start < kMinimumLoad)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop.store(true);
  for (std::thread& thread : load)
    thread.join();

  // Every report written is in the database now, was deleted, or was
  // pruned; none twice.
  const test::ProgramResult final_list = Tool(database, {"list"});
  ASSERT_EQ(final_list.status, 0) << final_list.err;
  const std::vector<Listed> remaining = ParseListing(final_list.out);
  for (const Listed& report : remaining) {
    EXPECT_FALSE(report.busy) << report.uuid;
    EXPECT_EQ(deleted.count(report.uuid), 0u) << report.uuid;
    ExpectWhole(database, report);
  }
  EXPECT_EQ(completed, kCrashes);
  EXPECT_EQ(remaining.size() + deleted.size() + pruned,
            static_cast<size_t>(completed))
      << remaining.size() << " listed, " << deleted.size() << " deleted, "
      << pruned << " pruned";
  // No listing showed a report that no crash wrote.
  std::set<std::string> seen = ever_listed;
  seen.insert(deleted.begin(), deleted.end());
  for (const Listed& report : remaining)
    seen.insert(report.uuid);
  EXPECT_LE(seen.size(), static_cast<size_t>(completed));

  // Nothing half-written is left: no report still being written, no lock,
  // and no minidump without its metadata or the other way round.
  EXPECT_TRUE(test::ListDirectory(database.Append("new")).empty());
  for (const char* state : {"pending", "completed"}) {
    std::set<std::string> minidumps;
    std::set<std::string> metadata;
    for (const std::string& name : test::ListDirectory(database.Append(state))) {
      const std::string::size_type dot = name.find('.');
      const std::string extension = name.substr(dot);
      if (extension == ".dmp") {
        minidumps.insert(name.substr(0, dot));
      } else if (extension == ".meta") {
        metadata.insert(name.substr(0, dot));
      } else {
        ADD_FAILURE() << "left in " << state << ": " << name;
      }
    }
    EXPECT_EQ(minidumps, metadata) << state;
  }
}

}  // namespace
}  // namespace wrenfold
