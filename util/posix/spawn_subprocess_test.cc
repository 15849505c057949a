// Copyright 2026 The Wrenfold Authors

#include "util/posix/spawn_subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::EndsWith;

// A temporary folder for the probe's report, removed with its files.
class SpawnSubprocessTest : public testing::Test {
 protected:
  // Each case unlinks the report file in this folder before spawning, so a report left by an
  // earlier case is never read as the current one.
  test::ScopedTempDir temp_dir_;
};

// The probe's report as key → rest of line, once it appears.
std::map<std::string, std::string> WaitForReport(const std::string& path) {
  // Generous: the probe runs detached and may be slow on a loaded machine.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // On timeout the stream stays unopened, getline then reads nothing, and the empty map that
  // results is what the caller's ASSERT_FALSE(report.empty()) catches.
  std::ifstream file;
  while (true) {
    file.open(path);
    if (file.is_open() || std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::map<std::string, std::string> report;
  std::string line;
  while (std::getline(file, line)) {
    // Each line is split at its first space, so "fds 0 1 2 5" gives key "fds" and value "0 1 2 5";
    // a line without a space maps its whole text to an empty value, and a repeated key keeps the
    // last line.
    const size_t space = line.find(' ');
    report[line.substr(0, space)] =
        space == std::string::npos ? "" : line.substr(space + 1);
  }
  return report;
}

// A global because child_function is a plain function pointer that takes no argument; the test
// sets it before any spawn that uses PrepareEnvironment.
std::string g_probe_dir;

// Runs in the intermediate process: makes the probe findable through PATH
// and marks the environment that it is to inherit.
void PrepareEnvironment() {
  // These setenv calls change only the intermediate process's environment, so with a null envp the
  // PATH search finds the probe here and the probe sees SPAWN_PROBE=inherited, while the test
  // process is untouched.
  setenv("PATH", g_probe_dir.c_str(), 1);
  setenv("SPAWN_PROBE", "inherited", 1);
}

TEST_F(SpawnSubprocessTest, NewProgramIsDetachedAndInheritsOnlyWhatItShould) {
  const base::FilePath probe_path = test::TestProgramPath("spawn_probe");
  g_probe_dir = probe_path.DirName().value();
  const std::string probe = probe_path.value();
  ASSERT_EQ(access(probe.c_str(), X_OK), 0) << probe;
  const std::string report_path = temp_dir_.path().value() + "/report";

  // The preserved descriptor is close-on-exec, as callers create them; the
  // other one is not, and still must not leak.
  int pipe_fds[2];
  // Both pipe ends are close-on-exec; the first case preserves the read end and the second the
  // write end, so preservation must override that flag.
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  // Opened without O_CLOEXEC and never listed in the expected descriptors, so the probe's report
  // fails if SpawnSubprocess lets it through.
  const int leaked_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked_fd, 0);

  // F_GETFD returns -1 for a closed descriptor, so with all three open this yields " 0 1 2"; the
  // probe must see the same set plus the preserved descriptor.
  std::string standard_fds;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1)
      standard_fds += " " + std::to_string(fd);
  }

  const std::vector<std::string> given_environment = {"SPAWN_PROBE=given"};
  const struct {
    const char* name;
    std::string program;
    const std::vector<std::string>* envp;
    int preserve_fd;
    bool use_path;
    void (*child_function)();
    std::string expected_env;
  } kCases[] = {
      {"given environment",
       probe,
       &given_environment,
       pipe_fds[0],
       false,
       nullptr,
       "given"},
      {"current environment, PATH search",
       "spawn_probe",
       nullptr,
       pipe_fds[1],
       true,
       PrepareEnvironment,
       "inherited"},
      {"nothing preserved", probe, nullptr, -1, false, nullptr, "-"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    unlink(report_path.c_str());

    bool started = false;
    ASSERT_TRUE(SpawnSubprocess({test.program, report_path},
                                test.envp,
                                test.preserve_fd,
                                test.use_path,
                                test.child_function,
                                &started));
    // True only when the intermediate process exited with status 0 after starting the probe.
    EXPECT_TRUE(started);
    // The intermediate process has been reaped and the program is not ours.
    errno = 0;
    // With WNOHANG, -1 and ECHILD mean the test process has no children at all: the intermediate
    // process was already reaped and the probe is not its child.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    std::map<std::string, std::string> report = WaitForReport(report_path);
    ASSERT_FALSE(report.empty()) << "no report from " << test.program;

    std::string expected_fds = standard_fds;
    if (test.preserve_fd >= 0)
      expected_fds += " " + std::to_string(test.preserve_fd);
    // The report's value has no leading space, so one is prefixed; preserving descriptor 5 with
    // all standard ones open expects " 0 1 2 5".
    EXPECT_EQ(" " + report["fds"], expected_fds);
    EXPECT_EQ(report["env"], test.expected_env);
    EXPECT_NE(report["ppid"], std::to_string(getpid()));
    // In a session of its own that it does not lead.
    EXPECT_NE(report["sid"], std::to_string(getsid(0)));
    EXPECT_NE(report["sid"], report["pid"]);
  }
  // The caller's descriptor keeps its close-on-exec flag.
  EXPECT_EQ(fcntl(pipe_fds[0], F_GETFD), FD_CLOEXEC);

  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(leaked_fd);
}

// Runs in the intermediate process, which dies by a signal when the spawn fails; a zero core limit
// keeps that death from writing a core file.
void NoCoreDump() {
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

// Ends the intermediate process before it spawns anything, so /bin/true never runs and the warning
// carries code 3; _exit skips exit handlers of the forked copy.
void ExitWithCode3() {
  _exit(3);
}

TEST_F(SpawnSubprocessTest, IntermediateProcessFailureIsOnlyAWarning) {
  const struct {
    std::string program;
    bool use_path;
    void (*child_function)();
    std::vector<std::string> expected_lines;
  } kCases[] = {
      {"/nonexistent-dir/wrenfold-no-such-program",
       false,
       NoCoreDump,
       {"posix_spawn /nonexistent-dir/wrenfold-no-such-program: "
        "No such file or directory (2)",
        "intermediate process terminated by signal 5 (Trace/breakpoint "
        "trap)"}},
      {"wrenfold-no-such-program",
       true,
       NoCoreDump,
       {"posix_spawnp wrenfold-no-such-program: No such file or directory "
        "(2)",
        "intermediate process terminated by signal 5 (Trace/breakpoint "
        "trap)"}},
      {"/bin/true",
       false,
       ExitWithCode3,
       {"intermediate process exited with code 3"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.program);
    // A fresh capture per case, so each case's expected lines are checked only against its own
    // messages.
    test::LogCapture log;
    // Starts as true so that EXPECT_FALSE shows SpawnSubprocess itself cleared it.
    bool started = true;
    const bool result = SpawnSubprocess({test.program}, nullptr, -1,
                                        test.use_path, test.child_function,
                                        &started);
    const std::vector<std::string> messages = log.Messages();
    EXPECT_TRUE(result);
    EXPECT_FALSE(started);
    // Matched by ending so that any prefix the logger puts before the message is ignored.
    for (const std::string& line : test.expected_lines)
      EXPECT_THAT(messages, Contains(EndsWith(line)));
    // Even an intermediate process that failed must have been reaped.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
}  // namespace wrenfold
