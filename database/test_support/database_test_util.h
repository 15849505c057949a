// Copyright 2026 The Wrenfold Authors
//
// Helpers for the report database tests: whole-file reads and writes, file
// times, reports of a given size, what a database holds, and a forked helper
// process that runs a function and then waits to be told to finish.

#ifndef WRENFOLD_DATABASE_TEST_SUPPORT_DATABASE_TEST_UTIL_H_
#define WRENFOLD_DATABASE_TEST_SUPPORT_DATABASE_TEST_UTIL_H_

#include <sys/types.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "database/crash_report_database.h"
#include "util/misc/uuid.h"

namespace wrenfold {
namespace test {

// The whole content of |path|; fails the test when it cannot be read.
std::string ReadFileBytes(const base::FilePath& path);
// Replaces |path| with |content| (mode 0600).
void WriteFileBytes(const base::FilePath& path, const std::string& content);
// Sets the modification time of |path| itself (not a link's target).
void SetModificationTime(const base::FilePath& path, time_t mtime);
bool PathExists(const base::FilePath& path);
// The names in |directory|, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const base::FilePath& directory);

// Adds a finished, pending report to |database| whose minidump has |size|
// bytes (a sparse file) and whose metadata says it was created at
// |creation_time|.
UUID AddReportOfSize(CrashReportDatabase* database,
                     uint64_t size,
                     time_t creation_time);

// The UUIDs of the pending reports of |database|, sorted; fails the test when
// they cannot be listed.
std::vector<UUID> PendingReportUUIDs(CrashReportDatabase* database);

// Runs |body| in a forked child. The body sets up what it needs (takes a
// lock, half-writes a report) and then calls the function it is given, which
// tells the parent that it is ready and waits until the parent calls Finish()
// (or destroys this object). The body then returns, its objects are destroyed
// as in a normal process, and the child exits with the body's result.
class HelperProcess {
 public:
  using Body = std::function<int(const std::function<void()>& ready_and_wait)>;

  explicit HelperProcess(Body body);
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  // Waits until the child is ready. False if it ended before that.
  bool Ready();
  // Lets the child exit and returns its exit status (-1 if it did not exit
  // normally).
  int Finish();
  // Kills the child with SIGKILL and reaps it.
  void Kill();

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int ready_fd_ = -1;   // read end: the child writes one byte when ready
  int finish_fd_ = -1;  // write end: closing it lets the child exit
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_TEST_SUPPORT_DATABASE_TEST_UTIL_H_
