// Copyright 2026 The Wrenfold Authors

#include "handler/monitor_self.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "util/test_support/child_process.h"
#include "client/wrenfold_client.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/misc/paths.h"
#include "util/string/split_string.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

// How long the second handler may take to write its command line.
constexpr int kOutputTimeoutSeconds = 30;

TEST(MonitorSelf, Arguments) {
  struct Case {
    const char* name;
    Options options;
    std::vector<std::string> expected;
  };
  Options defaults;

  Options everything;
  everything.monitor_self_arguments = {"--x"};
  everything.rate_limit = false;
  everything.monitor_self_annotations = {{"k", "v"}};

  Options all_off;
  all_off.monitor_self_arguments = {"--a", "--b=c"};
  all_off.identify_client_via_url = false;
  all_off.rate_limit = false;
  all_off.upload_gzip = false;
  all_off.monitor_self_annotations = {{"z", "1"}, {"a", "x=y"}};

  const Case cases[] = {
      {"defaults", defaults, {"--no-periodic-tasks"}},
      {"argument, no rate limit, annotation",
       everything,
       {"--x", "--no-periodic-tasks", "--no-rate-limit",
        "--monitor-self-annotation=k=v"}},
      {"every switch off, annotations in key order",
       all_off,
       {"--a", "--b=c", "--no-identify-client-via-url", "--no-periodic-tasks",
        "--no-rate-limit", "--no-upload-gzip",
        "--monitor-self-annotation=a=x=y", "--monitor-self-annotation=z=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MonitorSelfArguments(c.options), c.expected);
  }
}

// A second handler that monitored itself would start a third: refused with
// a warning, nothing started, nothing installed.
TEST(MonitorSelf, RefusesMonitorSelfArgument) {
  EXPECT_EQ(test::RunInChild([] {
    Options options;
    options.database = base::FilePath("/nonexistent");
    options.monitor_self = true;
    options.monitor_self_arguments = {"--y", "--monitor-self"};
    test::LogCapture capture;
    MonitorSelf(options);
    const std::vector<std::string> messages = capture.Messages();
    const bool warned =
        messages.size() == 1 &&
        messages[0] == "--monitor-self-argument=--monitor-self is not supported";
    if (!warned)
      return 1;
    return WrenfoldClient::GetHandlerSocket(nullptr, nullptr) ? 2 : 0;
  }), 0);
}

// Not a test of its own: run as the "second handler" that MonitorSelf()
// starts from this very executable (see below), it writes down its command
// line and the kind of the descriptor that --initial-client-fd names.
TEST(MonitorSelf, DISABLED_RecordCommandLine) {
  const char* output = getenv("WRENFOLD_RECORDER_OUTPUT");
  ASSERT_TRUE(output);
  std::string cmdline;
  ASSERT_TRUE(LoggingReadEntireFile(base::FilePath("/proc/self/cmdline"),
                                    &cmdline));
  std::vector<std::string> arguments = SplitString(cmdline, '\0');
  // Each argument ends with a NUL: the piece after the last one is empty.
  ASSERT_FALSE(arguments.empty());
  arguments.pop_back();
  std::string report;
  int client_fd = -1;
  for (const std::string& argument : arguments) {
    report += argument + "\n";
    if (argument.rfind("--initial-client-fd=", 0) == 0) {
      client_fd = atoi(argument.c_str() + strlen("--initial-client-fd="));
    }
  }
  struct stat st;
  report += (client_fd >= 0 && fstat(client_fd, &st) == 0 &&
             S_ISSOCK(st.st_mode))
                ? "socket\n"
                : "no socket\n";
  const std::string temporary = std::string(output) + ".tmp";
  ScopedFileHandle file(LoggingOpenFileForWrite(base::FilePath(temporary),
                                                FileWriteMode::kCreateOrFail,
                                                FilePermissions::kOwnerOnly));
  ASSERT_TRUE(file.is_valid());
  ASSERT_TRUE(LoggingWriteFile(file.get(), report.data(), report.size()));
  file.reset();
  ASSERT_EQ(rename(temporary.c_str(), output), 0);
}

// The second handler's whole command line. MonitorSelf() starts its own
// executable, which here is this test program; the environment makes that
// copy run only the recorder above.
TEST(MonitorSelf, StartsSecondHandlerWithCommandLine) {
  test::ScopedTempDir temp_dir;
  const base::FilePath output = temp_dir.path().Append("argv");

  ASSERT_EQ(test::RunInChild([&output] {
    setenv("WRENFOLD_RECORDER_OUTPUT", output.value().c_str(), 1);
    setenv("GTEST_FILTER", "MonitorSelf.DISABLED_RecordCommandLine", 1);
    setenv("GTEST_ALSO_RUN_DISABLED_TESTS", "1", 1);
    Options options;
    options.database = base::FilePath("/var/db");
    options.metrics_dir = base::FilePath("/metrics");
    options.url = "https://example.com/submit";
    options.annotations = {{"prod", "app"}, {"ver", "1"}};
    options.monitor_self = true;
    options.monitor_self_arguments = {"--x"};
    options.rate_limit = false;
    options.monitor_self_annotations = {{"k", "v"}};
    options.attachments = {base::FilePath("/tmp/attached")};
    options.wait_for_upload = true;
    options.crash_reporter = base::FilePath("/bin/reporter");
    options.crash_envelope = base::FilePath("/tmp/envelope");
    MonitorSelf(options);
    return WrenfoldClient::GetHandlerSocket(nullptr, nullptr) ? 0 : 1;
  }), 0);

  // The second handler runs detached; its output is all there is to wait for.
  ASSERT_TRUE(test::WaitForFile(output, kOutputTimeoutSeconds));
  std::string contents;
  ASSERT_TRUE(LoggingReadEntireFile(output, &contents));
  std::vector<std::string> lines = SplitString(contents, '\n');
  // Every line ends with a newline: the piece after the last one is empty.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();

  base::FilePath executable;
  ASSERT_TRUE(Paths::Executable(&executable));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_THAT(lines[9], StartsWith("--initial-client-fd="));
  EXPECT_THAT(lines,
              ElementsAre(executable.value(),
                          "--x",
                          "--no-periodic-tasks",
                          "--no-rate-limit",
                          "--monitor-self-annotation=k=v",
                          "--database=/var/db",
                          "--url=https://example.com/submit",
                          "--annotation=prod=app",
                          "--annotation=ver=1",
                          lines[9],
                          "--shared-client-connection",
                          "socket"));
}

}  // namespace
}  // namespace wrenfold
