// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/system_snapshot_linux.h"

#include <signal.h>
#include <stdio.h>
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/x86/test_support/cpu_info.h"
#include "util/file/file_io.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace {

using internal::SystemSnapshotLinux;
using test::LogCapture;

// Every case starts the outputs at 77, so a failing parse can be checked for leaving them
// untouched. Each case also checks the exact lines logged, either one or none.
TEST(SystemSnapshotLinux, ParseCPUsOnline) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t target_cpu;
    unsigned int count;
    const char* message;  // the one line logged, if any
  };
  // Worked counts: "0-3,8-11" gives 4 + 4 = 8; "4-5,0" gives 2 + 1 = 3, with processor 4 from the
  // first piece.
  const Case kCases[] = {
      {"0-3,8-11\n", true, 0, 8, nullptr},
      {"2\n", true, 2, 1, nullptr},
      {"0\n", true, 0, 1, nullptr},
      {"5,1-2\n", true, 5, 3, nullptr},
      {"4-5,0\n", true, 4, 3, nullptr},
      {"0-299\n", true, 0, 255, "value 300 out of range"},
      {"0-254\n", true, 0, 255, nullptr},
      {"0-3,x\n", false, 0, 0, "format error"},
      {"3-3\n", false, 0, 0, "format error: 3-3"},
      {"4-1\n", false, 0, 0, "format error: 4-1"},
      {"0-x\n", false, 0, 0, "format error: 0-x"},
      {"-3\n", false, 0, 0, "format error"},
      {"0,,2\n", false, 0, 0, "format error"},
      {"0-3", false, 0, 0, "format error"},
      {"\n", false, 0, 0, "no cpus online"},
      {"", false, 0, 0, "format error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    uint32_t target_cpu = 77;
    uint8_t count = 77;
    // Collects the lines logged during this iteration only; the capture is rebuilt for each case.
    LogCapture log;
    EXPECT_EQ(SystemSnapshotLinux::ParseCPUsOnline(c.text, &target_cpu,
                                                   &count),
              c.ok);
    const std::vector<std::string> messages = log.Messages();
    if (c.ok) {
      EXPECT_EQ(target_cpu, c.target_cpu);
      EXPECT_EQ(count, c.count);
    } else {
      EXPECT_EQ(target_cpu, 77u);
      EXPECT_EQ(count, 77u);
    }
    if (c.message) {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

TEST(SystemSnapshotLinux, ParseKernelRelease) {
  struct Case {
    const char* release;
    int major;
    int minor;
    int bugfix;
    const char* build;    // the build after parsing, starting from "old"
    const char* message;  // the one line logged, if any
  };
  // The build starts as "old" so the cases show both appending after a space and, on failure,
  // leaving it untouched. "4.4.302.extra.parts" shows that the parts after the third are dropped.
  const Case kCases[] = {
      {"5.15.0-91-generic", 5, 15, 0, "old -91-generic", nullptr},
      {"6.18.44", 6, 18, 44, "old ", nullptr},
      {"4.4.302.extra.parts", 4, 4, 302, "old ", nullptr},
      {"6.1", -1, -1, -1, "old", "format error"},
      {"6.1.rc2", 6, 1, -1, "old", "no minor revision"},
      {"x.1.2", -1, -1, -1, "old", "no kernel version"},
      {"6.y.2", 6, -1, -1, "old", "no major revision"},
      {"6.1.99999999999", 6, 1, -1, "old", "no minor revision"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.release);
    int major = -1;
    int minor = -1;
    int bugfix = -1;
    std::string build = "old";
    LogCapture log;
    SystemSnapshotLinux::ParseKernelRelease(c.release, &major, &minor,
                                            &bugfix, &build);
    const std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(bugfix, c.bugfix);
    EXPECT_EQ(build, c.build);
    if (c.message) {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }

  // Into an empty build the rest goes without a leading space.
  int major, minor, bugfix;
  std::string build;
  SystemSnapshotLinux::ParseKernelRelease("5.15.0-91-generic", &major, &minor,
                                          &bugfix, &build);
  EXPECT_EQ(build, "-91-generic");
}

TEST(SystemSnapshotLinux, ReadCPUFrequencyFile) {
  struct Case {
    const char* contents;
    bool ok;
    uint64_t hz;
  };
  // 18446744073709551 × 1000 = 18446744073709551000 is still below 2^64 − 1 =
  // 18446744073709551615, but one more kHz goes past it.
  const Case kCases[] = {
      {"2400000\n", true, 2400000000u},
      {"0\n", true, 0},
      {"18446744073709551\n", true, 18446744073709551000u},
      {"18446744073709552\n", false, 0},  // overflows in Hz
      {"2400000", false, 0},
      {"2400000 \n", false, 0},
      {"fast\n", false, 0},
      {"\n", false, 0},
  };
  test::ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("scaling_cur_freq");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.contents);
    {
      // The inner scope closes the file before it is read, and the truncating mode clears the
      // previous case's longer contents.
      ScopedFileHandle file(LoggingOpenFileForWrite(
          path, FileWriteMode::kTruncateOrCreate, FilePermissions::kOwnerOnly));
      ASSERT_TRUE(file.is_valid());
      ASSERT_TRUE(LoggingWriteFile(file.get(), c.contents, strlen(c.contents)));
    }
    uint64_t hz = 77;
    LogCapture log;
    EXPECT_EQ(SystemSnapshotLinux::ReadCPUFrequencyFile(path, &hz), c.ok);
    const std::vector<std::string> messages = log.Messages();
    if (c.ok) {
      EXPECT_EQ(hz, c.hz);
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(hz, 77u);
      EXPECT_EQ(messages, std::vector<std::string>{"format error"});
    }
  }

  // A missing file (no frequency scaling on this machine) fails quietly;
  // one that cannot be opened otherwise says so.
  uint64_t hz = 77;
  {
    LogCapture log;
    EXPECT_FALSE(SystemSnapshotLinux::ReadCPUFrequencyFile(
        temp_dir.path().Append("missing"), &hz));
    EXPECT_TRUE(log.Messages().empty());
  }
  {
    LogCapture log;
    // Opening a path beneath a regular file fails with an error other than ENOENT, so unlike the
    // missing file this one is logged with the "open " prefix.
    EXPECT_FALSE(SystemSnapshotLinux::ReadCPUFrequencyFile(
        path.Append("not-a-directory"), &hz));
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("open ", 0), 0u) << messages[0];
  }
  // Neither failed open wrote to |hz|.
  EXPECT_EQ(hz, 77u);
}

// The snapshot of a real process against what this machine says of itself.
TEST(SystemSnapshotLinux, DescribesThisMachine) {
  // The child only needs to exist so the process reader can report its bitness. The expectation of
  // x86_64 below assumes a 64-bit test build.
  test::TracedChild child;
  ASSERT_TRUE(child.Start([](int) {}));
  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child.pid()));
  ProcessReaderLinux process_reader;
  ASSERT_TRUE(process_reader.Initialize(&connection));

  timeval snapshot_time;
  gettimeofday(&snapshot_time, nullptr);
  SystemSnapshotLinux system;
  system.Initialize(&process_reader, &snapshot_time);

  EXPECT_EQ(system.GetCPUArchitecture(), kCPUArchitectureX86_64);
  EXPECT_EQ(system.GetOperatingSystem(), SystemSnapshot::kOperatingSystemLinux);
  EXPECT_FALSE(system.OSServer());
  EXPECT_EQ(system.MachineDescription(), "");
  EXPECT_EQ(system.AddressMask(), 0u);

  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  ASSERT_GT(online, 0);
  // The same cap of 255 that ParseCPUsOnline() applies; this assumes sysconf() agrees with the
  // /sys online list.
  EXPECT_EQ(system.CPUCount(), std::min<long>(online, 255));

  EXPECT_EQ(system.CPUVendor(), test::FirstCpuInfoValue("vendor_id"));
  // The test compares the top 16 bits of the revision with the decimal "cpu family" from
  // /proc/cpuinfo.
  EXPECT_EQ(system.CPURevision() >> 16,
            static_cast<uint32_t>(std::stoul(test::FirstCpuInfoValue("cpu family"))));

  utsname uts;
  ASSERT_EQ(uname(&uts), 0);
  EXPECT_EQ(system.OSVersionFull(),
            base::StringPrintf("%s %s %s %s", uts.sysname, uts.release,
                               uts.version, uts.machine));
  int major, minor, bugfix;
  std::string build;
  system.OSVersion(&major, &minor, &bugfix, &build);
  int expect_major, expect_minor, expect_bugfix, consumed;
  // %n stores how many characters the three numbers used, which marks where the release's build
  // text starts.
  ASSERT_EQ(sscanf(uts.release, "%d.%d.%d%n", &expect_major, &expect_minor,
                   &expect_bugfix, &consumed),
            3);
  EXPECT_EQ(major, expect_major);
  EXPECT_EQ(minor, expect_minor);
  EXPECT_EQ(bugfix, expect_bugfix);
  // The rest of the release, the kernel's version text and the machine.
  const std::string rest = uts.release + consumed;
  // With no build text, ParseKernelRelease() leaves the build empty, so the version text follows
  // without a leading space.
  EXPECT_EQ(build, (rest.empty() ? "" : rest + " ") + uts.version + " " +
                       uts.machine);

  // The maximum frequency of the first online CPU, where the kernel has it
  // (virtual machines often do not).
  std::string online_list;
  ASSERT_TRUE(LoggingReadEntireFile(
      base::FilePath("/sys/devices/system/cpu/online"), &online_list));
  // std::stoul stops at the first '-' or ',', which yields the first processor of the first piece:
  // the same one the snapshot reads its frequencies from.
  const unsigned long first_cpu = std::stoul(online_list);
  const base::FilePath max_path(base::StringPrintf(
      "/sys/devices/system/cpu/cpu%lu/cpufreq/scaling_max_freq", first_cpu));
  // Both start at 1 so the test can see they were overwritten.
  uint64_t current_hz = 1;
  uint64_t max_hz = 1;
  {
    LogCapture log;  // missing files are logged
    system.CPUFrequency(&current_hz, &max_hz);
  }
  struct stat st;
  if (stat(max_path.value().c_str(), &st) == 0) {
    std::string max_khz;
    ASSERT_TRUE(LoggingReadEntireFile(max_path, &max_khz));
    EXPECT_EQ(max_hz, std::stoull(max_khz) * 1000);
    // This assumes scaling_cur_freq exists wherever scaling_max_freq does.
    EXPECT_GT(current_hz, 0u);
  } else {
    EXPECT_EQ(max_hz, 0u);
    EXPECT_EQ(current_hz, 0u);
  }
}

// What a snapshot made where uname() fails holds.
struct NoUnameReport {
  // The fields are plain values because the record crosses from the child to the parent as raw
  // bytes through a pipe; the strings are reduced to emptiness flags for that reason.
  int major;
  int minor;
  int bugfix;
  uint8_t cpu_count;
  bool build_empty;
  bool full_empty;
};

// Makes uname() fail with EPERM in this process from now on.
bool DenyUname() {
  // The program loads the system call number. When it equals uname, the jump offset of 0 falls
  // into the EPERM return; any other call skips one instruction to the allow return.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_uname, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {};
  program.len = sizeof(filter) / sizeof(filter[0]);
  program.filter = filter;
  // The kernel requires no_new_privs before an unprivileged process may install a filter. Once
  // installed, the filter cannot be removed, which is why only a forked child uses it.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Without uname() the version fields keep their initial values; the rest
// of the snapshot is still made. Run in a child, which the filter confines.
TEST(SystemSnapshotLinux, UnameFailure) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // Exit codes 2, 3 and 4 tell the parent which step failed in the child: the filter, its check,
    // or the report.
    if (!DenyUname()) {
      _exit(2);
    }
    utsname uts;
    // This confirms the filter works before the snapshot depends on it.
    if (uname(&uts) == 0 || errno != EPERM) {
      _exit(3);
    }
    timeval snapshot_time = {};
    SystemSnapshotLinux system;
    // A null process reader is enough here because Initialize() only stores it and nothing below
    // calls GetCPUArchitecture().
    system.Initialize(nullptr, &snapshot_time);
    NoUnameReport report = {};
    std::string build;
    system.OSVersion(&report.major, &report.minor, &report.bugfix, &build);
    report.build_empty = build.empty();
    report.full_empty = system.OSVersionFull().empty();
    report.cpu_count = system.CPUCount();
    // _exit() skips the test framework's teardown in the forked copy of the process.
    _exit(write(fds[1], &report, sizeof(report)) == sizeof(report) ? 0 : 4);
  }
  // With the child's write end closed here, the read returns short if the child exits without
  // writing.
  close(fds[1]);
  NoUnameReport report = {};
  const ssize_t got = HANDLE_EINTR(read(fds[0], &report, sizeof(report)));
  close(fds[0]);
  int status;
  ASSERT_EQ(HANDLE_EINTR(waitpid(pid, &status, 0)), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof(report)));
  EXPECT_EQ(report.major, -1);
  EXPECT_EQ(report.minor, -1);
  EXPECT_EQ(report.bugfix, -1);
  EXPECT_TRUE(report.build_empty);
  EXPECT_TRUE(report.full_empty);
  // A real count shows that ReadCPUsOnline() still runs after uname() fails.
  EXPECT_EQ(report.cpu_count,
            std::min<long>(sysconf(_SC_NPROCESSORS_ONLN), 255));
}

}  // namespace
}  // namespace wrenfold
