// Copyright 2026 The Wrenfold Authors

#include "util/posix/process_info.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

// The pid must match the number in the paths the fakes are keyed by.
constexpr pid_t kPid = 4242;
constexpr char kStatusPath[] = "/proc/4242/status";

// Each fragment carries its own newline, so the fragments concatenate into well-formed status
// text. The Groups list ends in a space.
constexpr char kPPid[] = "PPid:\t17\n";
constexpr char kUid[] = "Uid:\t1000\t1001\t1002\t1003\n";
constexpr char kGid[] = "Gid:\t2000\t2001\t2002\t2003\n";
constexpr char kGroups[] = "Groups:\t4 27 100 \n";

TEST(ProcessInfo, ParsesTheStatusFile) {
  FakePtraceConnection connection(kPid, false);
  // Unrecognized lines are interleaved with the four required ones to show they are skipped in any
  // position.
  connection.SetFileContents(kStatusPath,
                             std::string("Name:\tx\nUmask:\t0022\n") + kPPid +
                                 "TracerPid:\t0\n" + kUid + kGid +
                                 "FDSize:\t64\n" + kGroups + "NStgid:\t4242\n");
  ProcessInfo info;
  ASSERT_TRUE(info.InitializeWithPtrace(&connection));
  EXPECT_EQ(info.ProcessID(), kPid);
  EXPECT_EQ(info.ParentProcessID(), 17);
  // The fourth IDs, 1003 and 2003, are parsed but exposed by no accessor.
  EXPECT_EQ(info.RealUserID(), 1000u);
  EXPECT_EQ(info.EffectiveUserID(), 1001u);
  EXPECT_EQ(info.SavedUserID(), 1002u);
  EXPECT_EQ(info.RealGroupID(), 2000u);
  EXPECT_EQ(info.EffectiveGroupID(), 2001u);
  EXPECT_EQ(info.SavedGroupID(), 2002u);
  EXPECT_EQ(info.SupplementaryGroups(), (std::set<gid_t>{4, 27, 100}));
  // This is the supplementary groups plus the real, effective and saved group IDs. The fourth
  // group ID, 2003, is not included.
  EXPECT_EQ(info.AllGroups(),
            (std::set<gid_t>{4, 27, 100, 2000, 2001, 2002}));
  EXPECT_FALSE(info.DidChangePrivileges());
  // The fake was built with false as its second argument, and Is64Bit() reports the same.
  EXPECT_FALSE(info.Is64Bit());
}

TEST(ProcessInfo, RejectsMalformedStatus) {
  const std::string kBody = std::string(kPPid) + kUid + kGid;
  struct Case {
    std::string status;
    const char* message;
  };
  // Each case has one defect. A duplicate line is appended after a complete set, so the error
  // comes from the second copy. The Gid case uses spaces where tabs are required, and the five-ID
  // Uid line fails only on its leftover data.
  const Case kCases[] = {
      {kBody, "format error: missing fields"},
      {kBody + kGroups + kUid, "format error: multiple Uid lines"},
      {kBody + kGroups + kPPid, "format error: multiple PPid lines"},
      {kBody + kGroups + kGid, "format error: multiple Gid lines"},
      {kBody + kGroups + kGroups, "format error: multiple Groups lines"},
      {kBody + "Groups:\t4 27", "format error: unterminated line at EOF"},
      {kBody + "Groups:\t4 27\n", "format error: unrecognized Groups format"},
      {std::string("PPid:\tx\n") + kUid + kGid + kGroups,
       "format error: unrecognized PPid format"},
      {std::string(kPPid) + "Uid:\t1\t2\t3\n" + kGid + kGroups,
       "format error: unrecognized Uid format"},
      {std::string(kPPid) + kUid + "Gid:\t1 2 3 4\n" + kGroups,
       "format error: unrecognized Gid format"},
      {std::string("PPid:\t17 \n") + kUid + kGid + kGroups,
       "format error: unconsumed trailing data"},
      {std::string(kPPid) + "Uid:\t1\t2\t3\t4\t5\n" + kGid + kGroups,
       "format error: unconsumed trailing data"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    // A fresh connection, ProcessInfo and log capture per case keep one case's state and messages
    // out of the next.
    FakePtraceConnection connection(kPid, true);
    connection.SetFileContents(kStatusPath, c.status);
    ProcessInfo info;
    LogCapture log;
    EXPECT_FALSE(info.InitializeWithPtrace(&connection));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr(c.message)));
  }
}

TEST(ProcessInfo, GroupsLineWithoutGroups) {
  // Both a lone space and an empty list parse to no supplementary groups.
  for (const char* groups : {"Groups:\t \n", "Groups:\t\n"}) {
    SCOPED_TRACE(groups);
    FakePtraceConnection connection(kPid, true);
    connection.SetFileContents(kStatusPath,
                               std::string(kPPid) + kUid + kGid + groups);
    ProcessInfo info;
    ASSERT_TRUE(info.InitializeWithPtrace(&connection));
    EXPECT_TRUE(info.SupplementaryGroups().empty());
    EXPECT_EQ(info.AllGroups(), (std::set<gid_t>{2000, 2001, 2002}));
  }
}

TEST(ProcessInfo, Arguments) {
  FakePtraceConnection connection(kPid, true);
  connection.SetFileContents(
      kStatusPath, std::string(kPPid) + kUid + kGid + kGroups);
  ProcessInfo info;
  ASSERT_TRUE(info.InitializeWithPtrace(&connection));

  std::vector<std::string> argv = {"stale"};
  // The 12 bytes are "prog", "--a b" and an empty argument, each NUL-terminated. The first success
  // replaces the "stale" entry.
  connection.SetFileContents("/proc/4242/cmdline",
                             std::string("prog\0--a b\0\0", 12));
  ASSERT_TRUE(info.Arguments(&argv));
  EXPECT_EQ(argv, (std::vector<std::string>{"prog", "--a b", ""}));

  // The second argument has no closing NUL, so parsing fails.
  connection.SetFileContents("/proc/4242/cmdline",
                             std::string("prog\0unterminated", 17));
  {
    LogCapture log;
    EXPECT_FALSE(info.Arguments(&argv));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("format error")));
  }
  // The failed call leaves the three arguments from the previous success in place.
  EXPECT_EQ(argv.size(), 3u);
}

TEST(ProcessInfo, StartTimeFailureIsNotRetried) {
  FakePtraceConnection connection(kPid, true);
  connection.SetFileContents(
      kStatusPath, std::string(kPPid) + kUid + kGid + kGroups);
  ProcessInfo info;
  ASSERT_TRUE(info.InitializeWithPtrace(&connection));
  timeval start_time;
  {
    // The log capture absorbs the messages of the expected failure.
    LogCapture quiet;
    EXPECT_FALSE(info.StartTime(&start_time));  // no stat file
  }
  // A valid stat file is supplied only after the first attempt has failed.
  connection.SetFileContents("/proc/4242/task/4242/stat",
                             "4242 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 "
                             "16 17 18 19 20\n");
  EXPECT_FALSE(info.StartTime(&start_time));
  // One read of the stat path shows that the second call did not try again.
  EXPECT_EQ(connection.file_read_count("/proc/4242/task/4242/stat"), 1u);
}

TEST(ProcessInfo, RealChild) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int) {}));
  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child.pid()));
  ProcessInfo info;
  ASSERT_TRUE(info.InitializeWithPtrace(&connection));
  EXPECT_EQ(info.ProcessID(), child.pid());
  // The child was forked by this test process, so its parent is this process.
  EXPECT_EQ(info.ParentProcessID(), getpid());
  EXPECT_EQ(info.RealUserID(), getuid());
  EXPECT_EQ(info.EffectiveUserID(), geteuid());
  EXPECT_EQ(info.RealGroupID(), getgid());
  EXPECT_TRUE(info.Is64Bit());

  timeval start_time;
  ASSERT_TRUE(info.StartTime(&start_time));
  EXPECT_GT(start_time.tv_sec, 0);

  // A forked child has the test program's command line.
  std::ifstream cmdline("/proc/self/cmdline");
  const std::string own((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  ASSERT_TRUE(info.Arguments(&argv));
  ASSERT_FALSE(argv.empty());
  // The first NUL-terminated element of this process's own command line must match the child's
  // first argument.
  EXPECT_EQ(argv[0], own.substr(0, own.find('\0')));
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
