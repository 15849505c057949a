// Copyright 2026 The Wrenfold Authors

#include "base/logging.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace {

// Everything written to standard error by |write| (in this process).
std::string CaptureStderr(const std::function<void()>& write) {
  testing::internal::CaptureStderr();
  write();
  return testing::internal::GetCapturedStderr();
}

struct ChildResult {
  int status = 0;
  std::string err;
};

// Runs |body| in a forked child whose standard error is collected; the child
// exits 0 should |body| return.
ChildResult RunInChild(const std::function<void()>& body) {
  // If the pipe cannot be made, a test failure is recorded and the result keeps status 0 and empty
  // text.
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  // Flushed before fork so that text buffered in the parent is not written a second time by the
  // child.
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child's standard error now feeds the pipe; closing fds[1] leaves descriptor 2 as the
    // child's only write end.
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    body();
    // _exit skips the exit handlers and keeps the child from going on to run the rest of the
    // tests.
    _exit(0);
  }
  // The parent drops its write end so that read returns 0 once the child has exited.
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
    result.err.append(buffer, n);
  close(fds[0]);
  // The status is kept for the WIFSIGNALED and WTERMSIG checks.
  EXPECT_EQ(waitpid(pid, &result.status, 0), pid);
  return result;
}

pid_t GetTid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

std::string LocalDate(time_t when) {
  tm local;
  localtime_r(&when, &local);
  // Eight date digits plus the NUL fit in 16 bytes.
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &local);
  return text;
}

// The prefix of a line from this source file; groups: pid, tid, date,
// severity, line.
const char kPrefix[] =
    R"(\[(\d+):(\d+):(\d{8}),\d{6}\.\d{6}:([A-Z_0-9]+) logging_test\.cc:(\d+)\] )";

TEST(Logging, LineCarriesProcessThreadDateSeverityFileAndLine) {
  const time_t before = time(nullptr);
  int line = 0;
  std::string text = CaptureStderr([&line] {
    // The LOG statement must stay on the line right after this one for the line number check to
    // hold.
    line = __LINE__ + 1;
    LOG(WARNING) << "hello " << 42;
  });
  const time_t after = time(nullptr);

  std::smatch match;
  // regex_match needs the whole capture to be one prefixed line that ends in a single newline.
  ASSERT_TRUE(std::regex_match(
      text, match, std::regex(std::string("^") + kPrefix + "hello 42\n$")))
      << text;
  EXPECT_EQ(match[1].str(), std::to_string(getpid()));
  EXPECT_EQ(match[2].str(), std::to_string(GetTid()));
  // Either side of a midnight that might pass while logging.
  EXPECT_TRUE(match[3].str() == LocalDate(before) ||
              match[3].str() == LocalDate(after))
      << match[3].str();
  EXPECT_EQ(match[4].str(), "WARNING");
  EXPECT_EQ(match[5].str(), std::to_string(line));
}

TEST(Logging, ThreadIdIsTheLoggingThreads) {
  pid_t thread_id = 0;
  std::string text = CaptureStderr([&thread_id] {
    // The prefix must carry the worker's kernel thread id, which the last check requires to differ
    // from the process id.
    std::thread thread([&thread_id] {
      thread_id = GetTid();
      LOG(INFO) << "from a thread";
    });
    thread.join();
  });
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      text, match, std::regex(std::string("^") + kPrefix + "from a thread\n$")))
      << text;
  EXPECT_EQ(match[1].str(), std::to_string(getpid()));
  EXPECT_EQ(match[2].str(), std::to_string(thread_id));
  EXPECT_NE(thread_id, getpid());
}

TEST(Logging, SeverityNames) {
  // LOG_DFATAL prints as ERROR, and LOG_VERBOSE (-1) and -2 print as VERBOSE1 and VERBOSE2.
  const struct {
    wrenfold::logging::LogSeverity severity;
    const char* name;
  } kCases[] = {
      {wrenfold::logging::LOG_INFO, "INFO"},
      {wrenfold::logging::LOG_WARNING, "WARNING"},
      {wrenfold::logging::LOG_ERROR, "ERROR"},
      {wrenfold::logging::LOG_ERROR_REPORT, "ERROR_REPORT"},
      {wrenfold::logging::LOG_DFATAL, "ERROR"},
      {wrenfold::logging::LOG_VERBOSE, "VERBOSE1"},
      {-2, "VERBOSE2"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    std::string text = CaptureStderr([&test_case] {
      // The path has a directory part, so the prefix shows only "logging_test.cc", which kPrefix
      // requires.
      wrenfold::logging::LogMessage("f", "dir/logging_test.cc", 9, test_case.severity)
              .stream()
          << "x";
    });
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        text, match, std::regex(std::string("^") + kPrefix + "x\n$")))
        << text;
    EXPECT_EQ(match[4].str(), test_case.name);
  }
  // VLOG passes the negated level, so level 2 prints as VERBOSE2.
  std::string text = CaptureStderr([] { VLOG(2) << "v"; });
  EXPECT_NE(text.find(":VERBOSE2 logging_test.cc:"), std::string::npos)
      << text;
}

TEST(Logging, SourcePathWithoutSlashIsPrintedWhole) {
  std::string text = CaptureStderr([] {
    wrenfold::logging::LogMessage("f", "plain.cc", 12, wrenfold::logging::LOG_INFO).stream()
        << "x";
  });
  EXPECT_NE(text.find(":INFO plain.cc:12] x\n"), std::string::npos) << text;
}

TEST(Logging, ErrnoSuffixAfterFailedOpen) {
  std::string text = CaptureStderr([] {
    // The failed open leaves ENOENT in errno, which PLOG reads when its message is constructed;
    // the suffix then shows the text and the number 2.
    int fd = open("/nonexistent/wrenfold/file", O_RDONLY);
    EXPECT_EQ(fd, -1);
    PLOG(ERROR) << "open /nonexistent/wrenfold/file";
  });
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(std::string("^") + kPrefix +
                 "open /nonexistent/wrenfold/file: No such file or directory "
                 "\\(2\\)\n$")))
      << text;
}

TEST(Logging, ControlCharactersInMessageAreEscaped) {
  std::string text = CaptureStderr([] {
    // The newline would otherwise begin a line that looks like a real log entry; the test expects
    // it as \x0a, the tab as \x09, DEL as \x7f and ESC as \x1b, with printable bytes left
    // unchanged.
    LOG(ERROR) << "key\n[1:1:20260101,000000.000000:ERROR x.cc:1] forged\t\x7f"
               << "\x1b[31m";
  });
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(std::string("^") + kPrefix +
                 R"(key\\x0a\[1:1:20260101,000000\.000000:ERROR x\.cc:1\] )"
                 R"(forged\\x09\\x7f\\x1b\[31m)"
                 "\n$")))
      << text;
}

TEST(Logging, NoneDestinationWritesNothing) {
  wrenfold::logging::LoggingSettings settings;
  settings.logging_dest = wrenfold::logging::LOG_NONE;
  ASSERT_TRUE(wrenfold::logging::InitLogging(settings));
  std::string text = CaptureStderr([] {
    LOG(ERROR) << "hidden";
    errno = ENOENT;
    PLOG(WARNING) << "hidden too";
  });
  // The destination is process-wide, so it is restored before the check so that later tests still
  // see output.
  settings.logging_dest = wrenfold::logging::LOG_DEFAULT;
  wrenfold::logging::InitLogging(settings);
  EXPECT_EQ(text, "");
}

struct FatalCase {
  const char* name;
  std::function<void()> body;
  const char* message;  // a regular expression after the prefix
};

TEST(Logging, FatalChecksWriteOneLineAndTrap) {
  const FatalCase kCases[] = {
      {"Check", [] { CHECK(1 + 1 == 3) << "detail"; },
       R"(Check failed: 1 \+ 1 == 3\. detail)"},
      {"CheckEq",
       [] {
         int left = 1;
         // CHECK_EQ adds both values, "(1 vs. 2)", before the user text.
         CHECK_EQ(left, 2) << "more";
       },
       R"(Check failed: left == 2 \(1 vs\. 2\)\. more)"},
      {"PCheck",
       [] {
         errno = ENOENT;
         // PCHECK puts the condition text first and the errno suffix last, after "op".
         PCHECK(errno == 0) << "op";
       },
       R"(Check failed: errno == 0\. op: No such file or directory \(2\))"},
      {"Notreached", [] { NOTREACHED(); }, R"(NOTREACHED hit\. )"},
      {"LogFatal", [] { LOG(FATAL) << "bye"; }, "bye"},
  };
  for (const FatalCase& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    ChildResult child = RunInChild(test_case.body);
    // The breakpoint trap raises SIGTRAP, which ends the child.
    EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGTRAP)
        << "status 0x" << std::hex << child.status;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        child.err, match,
        std::regex(std::string("^") + kPrefix + test_case.message + "\n$")))
        << child.err;
    // Every fatal form prints severity FATAL.
    EXPECT_EQ(match[4].str(), "FATAL");
  }
}

TEST(Logging, FatalStopsEvenWhenNothingIsWritten) {
  ChildResult child = RunInChild([] {
    wrenfold::logging::LoggingSettings settings;
    settings.logging_dest = wrenfold::logging::LOG_NONE;
    // This runs in the child, so LOG_NONE does not carry over to the parent's later tests.
    wrenfold::logging::InitLogging(settings);
    CHECK(getpid() == 0);
  });
  EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGTRAP)
      << "status 0x" << std::hex << child.status;
  EXPECT_EQ(child.err, "");
}

TEST(Logging, PassingChecksWriteNothing) {
  std::string text = CaptureStderr([] {
    // A passing check never builds a message, so its streamed text is not written.
    CHECK(true) << "never";
    CHECK_LT(1, 2);
    // The DCHECK condition is not evaluated at all.
    DCHECK(false) << "compiled out";
  });
  EXPECT_EQ(text, "");
}

}  // namespace
