// Copyright 2026 The Wrenfold Authors

#include "util/linux/proc_stat_reader.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/misc/time.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

constexpr pid_t kPid = 4242;
constexpr pid_t kTid = 4243;
constexpr char kStatPath[] = "/proc/4242/task/4243/stat";

TEST(ProcStatReader, ReadsTimesAfterANameWithSpacesAndParentheses) {
  const long hz = sysconf(_SC_CLK_TCK);
  ASSERT_GT(hz, 0);
  FakePtraceConnection connection(kPid, true);
  // utime (column 13) = 2.5 s, stime (14) = 1 tick, starttime (21) = 10.5 s.
  const std::string stat =
      "4243 (a) b (c)) S 1 2 3 4 5 6 7 8 9 10 " + std::to_string(hz * 5 / 2) +
      " 1 11 12 13 14 15 16 " + std::to_string(hz * 21 / 2) + " 99 100\n";
  connection.SetFileContents(kStatPath, stat);

  ProcStatReader reader;
  ASSERT_TRUE(reader.Initialize(&connection, kTid));
  timeval time;
  ASSERT_TRUE(reader.UserCPUTime(&time));
  EXPECT_EQ(time.tv_sec, 2);
  EXPECT_EQ(time.tv_usec, 500000);
  ASSERT_TRUE(reader.SystemCPUTime(&time));
  EXPECT_EQ(time.tv_sec, 0);
  EXPECT_EQ(time.tv_usec, 1000000 / hz);

  // The half second carries into the seconds.
  const timeval boot_time = {1000, 700000};
  ASSERT_TRUE(reader.StartTime(boot_time, &time));
  EXPECT_EQ(time.tv_sec, 1011);
  EXPECT_EQ(time.tv_usec, 200000);
}

TEST(ProcStatReader, RejectsMalformedLines) {
  struct Case {
    const char* stat;
    bool initializes;
  };
  const Case kCases[] = {
      {"4243 no parenthesis S 1 2\n", false},
      {"4243 (name)", false},              // nothing after the name
      {"4243 (name) ", false},             // a space, then nothing
      {"4243 (name) S 1 2 3\n", true},     // too few columns for the times
      {"4243 (name) S 1 2 3 4 5 6 7 8 9 10 x 1 2 3 4 5 6 7 8\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stat);
    FakePtraceConnection connection(kPid, true);
    connection.SetFileContents(kStatPath, c.stat);
    ProcStatReader reader;
    LogCapture log;
    ASSERT_EQ(reader.Initialize(&connection, kTid), c.initializes);
    if (c.initializes) {
      timeval time;
      EXPECT_FALSE(reader.UserCPUTime(&time));
    }
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("format error")));
  }
}

TEST(ProcStatReader, RealProcessStartedAfterBoot) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int) {}));
  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child.pid()));
  ProcStatReader reader;
  ASSERT_TRUE(reader.Initialize(&connection, child.pid()));

  timespec boot_spec;
  ASSERT_TRUE(GetBootTime(&boot_spec));
  timeval boot_time;
  TimespecToTimeval(boot_spec, &boot_time);
  timeval start_time;
  ASSERT_TRUE(reader.StartTime(boot_time, &start_time));
  EXPECT_GE(start_time.tv_sec, boot_time.tv_sec);
  // Generous: the child was forked moments ago.
  EXPECT_LE(start_time.tv_sec, time(nullptr) + 60);
  EXPECT_GE(start_time.tv_sec, time(nullptr) - 600);

  timeval cpu_time;
  EXPECT_TRUE(reader.UserCPUTime(&cpu_time));
  EXPECT_TRUE(reader.SystemCPUTime(&cpu_time));
}

// Clock ticks of user plus system time in a stat line.
long TicksOf(const ProcStatReader& reader, long hz) {
  timeval user, system;
  EXPECT_TRUE(reader.UserCPUTime(&user));
  EXPECT_TRUE(reader.SystemCPUTime(&system));
  return (user.tv_sec + system.tv_sec) * hz +
         (user.tv_usec + system.tv_usec) * hz / 1000000;
}

// Each thread's line gives that thread's times: summed over the threads they
// come to the process's total, not to the total once per thread.
TEST(ProcStatReader, ThreadLinesAddUpToTheProcess) {
  constexpr int kThreads = 3;
  TracedChild child;
  ASSERT_TRUE(child.Start([](int fd) {
    static int write_fd;
    write_fd = fd;
    // One thread burns about half a second of CPU and reports its ID; the
    // others only report theirs.
    auto body = [](void* burn) -> void* {
      if (burn) {
        timespec start, now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do {
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        } while (now.tv_sec - start.tv_sec +
                     (now.tv_nsec - start.tv_nsec) / 1e9 <
                 0.5);
      }
      const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
      WriteToParent(write_fd, tid);
      for (;;)
        pause();
    };
    for (int i = 0; i < kThreads; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, nullptr, body,
                         i == 0 ? reinterpret_cast<void*>(1) : nullptr) != 0)
        _exit(1);
    }
  }));
  std::vector<pid_t> tids = {child.pid()};
  for (int i = 0; i < kThreads; ++i) {
    pid_t tid;
    ASSERT_TRUE(child.ReadFromChild(&tid));
    tids.push_back(tid);
  }

  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child.pid()));
  const long hz = sysconf(_SC_CLK_TCK);
  long sum = 0;
  for (const pid_t tid : tids) {
    ProcStatReader reader;
    ASSERT_TRUE(reader.Initialize(&connection, tid));
    sum += TicksOf(reader, hz);
  }
  // The process's own line (utime and stime are columns 13 and 14).
  std::string stat;
  ASSERT_TRUE(connection.ReadFileContents(
      base::FilePath("/proc/" + std::to_string(child.pid()) + "/stat"),
      &stat));
  long utime, stime;
  ASSERT_EQ(sscanf(stat.c_str() + stat.rfind(')') + 2,
                   "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                   &utime, &stime),
            2);
  const long total = utime + stime;

  EXPECT_GE(total, hz * 4 / 10);
  // Rounding per thread may lose a tick each.
  EXPECT_LE(sum, total + 1);
  EXPECT_GE(sum, total - static_cast<long>(tids.size()));
}

// The name and scheduling values of the stat line are those of the comm
// file and of the scheduler calls, for a thread whose name holds the stat
// line's own delimiters and whose nice value is not the default.
TEST(ProcStatReader, NameAndSchedulingValuesMatchTheirOwnSources) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int fd) {
    if (prctl(PR_SET_NAME, "x) (y) S 1", 0, 0, 0) != 0 ||
        setpriority(PRIO_PROCESS, 0, 7) != 0) {
      _exit(1);
    }
    WriteToParent(fd, 1);
  }));
  int started;
  ASSERT_TRUE(child.ReadFromChild(&started));
  const pid_t pid = child.pid();

  std::string comm;
  ASSERT_TRUE(LoggingReadEntireFile(
      base::FilePath("/proc/" + std::to_string(pid) + "/comm"), &comm));
  ASSERT_FALSE(comm.empty());
  comm.pop_back();  // its newline
  sched_param param;
  ASSERT_EQ(sched_getparam(pid, &param), 0);
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, pid);
  ASSERT_EQ(errno, 0);
  EXPECT_EQ(nice, 7);

  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(pid));
  ProcStatReader reader;
  ASSERT_TRUE(reader.Initialize(&connection, pid));
  std::string name;
  ASSERT_TRUE(reader.Name(&name));
  EXPECT_EQ(name, comm);
  EXPECT_EQ(name, "x) (y) S 1");
  int policy, static_priority, stat_nice;
  ASSERT_TRUE(reader.SchedulingValues(&policy, &static_priority, &stat_nice));
  EXPECT_EQ(policy, sched_getscheduler(pid));
  EXPECT_EQ(static_priority, param.sched_priority);
  EXPECT_EQ(stat_nice, nice);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
