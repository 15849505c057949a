// Copyright 2026 The Wrenfold Authors
//
// Runs the real handler executable with a table of command lines and checks
// its exit status and everything it writes.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/string/split_string.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace {

// The first word given to the handler. Its directory does not exist: the
// handler names itself by the base name alone, while the system library's
// own diagnostics print the word unchanged.
constexpr char kArgv0[] = "/nonexistent/dir/wrenfold_handler";
// Base name the handler uses for itself in its own hints, the "Try" line and the --version line.
// It differs from kArgv0, which getopt_long prints unchanged, so the two kinds of message can be
// told apart.
constexpr char kMe[] = "wrenfold_handler";

// Outcome of one handler run. The pid is kept so that NormalizedLines can check each log prefix
// against it. When a run fails before fork, pid stays -1 and status stays 0, and the test has
// already recorded a failure.
struct RunResult {
  pid_t pid = -1;
  int status = 0;  // as from waitpid
  // Raw bytes written to standard output; tests expect this empty, since every message goes to
  // standard error.
  std::string out;
  std::string err;
};

// Runs the handler with |args| after the first word (or with no words at all
// when |empty_command_line|), collecting both output streams until it ends.
RunResult RunHandler(const std::vector<std::string>& args,
                     bool empty_command_line = false) {
  RunResult result;
  const std::string path = test::TestProgramPath("wrenfold_handler").value();
  // Checked before forking so that a missing executable fails with one clear message. Otherwise
  // the child would exit with 127 and the tests would fail on confusing status and output checks.
  if (access(path.c_str(), X_OK) != 0) {
    ADD_FAILURE() << "no handler executable at " << path;
    return result;
  }

  std::vector<std::string> words;
  // With |empty_command_line| the argument vector holds only the terminating null, so the handler
  // starts with argc 0 and no argv[0] at all.
  if (!empty_command_line) {
    words.push_back(kArgv0);
    words.insert(words.end(), args.begin(), args.end());
  }
  // These pointers point into the strings in |words|, which must stay alive and unchanged until
  // execve; pushing to |words| after this point could move them.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  // execve requires the argument vector to end with a null pointer.
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC closes the original pipe ends in the child at exec. dup2 clears the flag on the
  // copies, so only standard output and standard error stay open. End of file then arrives as soon
  // as the handler's copies close.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return result;
  }

  result.pid = fork();
  if (result.pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return result;
  }
  if (result.pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    // The environment holds only LC_ALL=C, so getopt_long's diagnostics use the C locale's wording
    // that GetoptLine expects.
    char* const envp[] = {const_cast<char*>("LC_ALL=C"), nullptr};
    execve(path.c_str(), argv.data(), envp);
    // Reached only if execve failed. _exit skips the test framework's exit handlers in the forked
    // copy, and the parent sees status 127.
    _exit(127);
  }
  // The parent must drop its write ends, or reads would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Both pipes are watched at once. Reading one to its end first could deadlock if the child fills
  // the other pipe's buffer and blocks.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      ADD_FAILURE() << "poll: " << strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll ignores negative descriptors, so a stream already closed is skipped. A hang-up
      // without data still sets revents, and the read below then returns 0.
      if (fds[i].fd < 0 || !fds[i].revents)
        continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  // Only descriptors left open after a poll failure remain to close here.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0)
      close(fd.fd);
  }

  // Reaped only after both streams have closed, retrying while interrupted; |status| is then
  // decoded with WIFEXITED and WEXITSTATUS.
  while (waitpid(result.pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

// Splits |text| into lines; a log line becomes "<SEVERITY> <message>" after
// its prefix has been checked against the writing process.
std::vector<std::string> NormalizedLines(const std::string& text, pid_t pid) {
  // Groups 1 and 2 must both equal the pid. Group 3 is the severity and group 4 the message. A
  // line like "[123:123:<timestamp>:ERROR handler_main.cc:42] msg" from pid 123 becomes "ERROR
  // msg". The regex is static so it is compiled once.
  static const std::regex kLogLine(
      R"(^\[(\d+):(\d+):\d{8},\d{6}\.\d{6}:([A-Z_]+) [A-Za-z0-9_.]+:\d+\] (.*)$)");
  std::vector<std::string> lines = SplitString(text, '\n');
  // Every line ends with a newline: the piece after the last one is empty.
  if (!lines.empty()) {
    // A missing final newline shows up as a non-empty last piece, which fails here and is kept as
    // a line.
    EXPECT_EQ(lines.back(), "") << "unterminated line in " << text;
    if (lines.back().empty())
      lines.pop_back();
  }
  for (std::string& line : lines) {
    std::smatch match;
    // Lines that are not log lines, such as hints and getopt_long diagnostics, are left exactly as
    // written.
    if (std::regex_match(line, match, kLogLine)) {
      EXPECT_EQ(match[1].str(), std::to_string(pid)) << line;
      EXPECT_EQ(match[2].str(), std::to_string(pid)) << line;
      line = match[3].str() + " " + match[4].str();
    }
  }
  return lines;
}

// Hints are prefixed with the base name kMe, not with argv[0].
std::string Hint(const std::string& text) {
  return std::string(kMe) + ": " + text;
}

std::string TryLine() {
  return std::string("Try '") + kMe + " --help' for more information.";
}

// getopt_long prefixes its messages with argv[0] exactly as given, so the full kArgv0 path
// appears.
std::string GetoptLine(const std::string& text) {
  return std::string(kArgv0) + ": " + text;
}

// A valid command line reaches the handler's assembly, which is ended
// early by a database that cannot be created.
constexpr char kBadDatabase[] = "--database=/proc/wrenfold/db";
// The trailing "*" makes this a prefix match: only the first 26 characters, "ERROR mkdir
// /proc/wrenfold", are compared, because the rest comes from the system.
constexpr char kDatabaseFailed[] = "ERROR mkdir /proc/wrenfold*";

// Compared byte for byte against the start of standard error, so any change to an option's help
// text must be made here too.
const char kUsageText[] =
    "Usage: wrenfold_handler [OPTION]...\n"
    "Wrenfold's exception handler server.\n"
    "\n"
    "      --annotation=KEY=VALUE  set a process annotation in each crash "
    "report\n"
    "      --attachment=FILE_PATH  attach specified file to each crash report\n"
    "                              at the time of the crash\n"
    "      --database=PATH         store the crash report database at PATH\n"
    "      --initial-client-fd=FD  a socket connected to a client.\n"
    "      --metrics-dir=DIR       store metrics files in DIR (only in "
    "Vellumia)\n"
    "      --monitor-self          run a second handler to catch crashes in "
    "the first\n"
    "      --monitor-self-annotation=KEY=VALUE\n"
    "                              set a module annotation in the handler\n"
    "      --monitor-self-argument=ARGUMENT\n"
    "                              provide additional arguments to the second "
    "handler\n"
    "      --no-identify-client-via-url\n"
    "                              when uploading crash report, don't add\n"
    "                              client-identifying arguments to URL\n"
    "      --no-periodic-tasks     don't scan for new reports or prune the "
    "database\n"
    "      --no-rate-limit         don't rate limit crash uploads\n"
    "      --no-upload-gzip        don't use gzip compression when uploading\n"
    "      --sanitization-information=SANITIZATION_INFORMATION_ADDRESS\n"
    "                              the address of a SanitizationInformation "
    "struct.\n"
    "      --shared-client-connection the file descriptor provided by\n"
    "                              --initial-client-fd is shared among "
    "multiple\n"
    "                              clients\n"
    "      --trace-parent-with-exception=EXCEPTION_INFORMATION_ADDRESS\n"
    "                              request a dump for the handler's parent "
    "process\n"
    "      --url=URL               send crash reports to this Quarlock server "
    "URL,\n"
    "                              only if uploads are enabled for the "
    "database\n"
    "      --help                  display this help and exit\n"
    "      --version               output version information and exit\n";

// Only the tail's shape is fixed: a bug-report line followed by any one line, then a home page
// line in angle brackets.
const char kUsageTailPattern[] =
    "\nReport wrenfold_handler bugs to\n[^\n]+\nWrenfold home page: <[^\n]+>\n";

TEST(HandlerCommandLine, HelpPrintsExactUsageThenTail) {
  RunResult run = RunHandler({"--help"});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  const std::string usage(kUsageText);
  // Asserted first so that the tail is only checked once the usage text has matched.
  ASSERT_EQ(run.err.substr(0, usage.size()), usage);
  EXPECT_TRUE(std::regex_match(run.err.substr(usage.size()),
                               std::regex(kUsageTailPattern)))
      << run.err.substr(usage.size());
}

TEST(HandlerCommandLine, VersionNamesProgramProductAndVersion) {
  RunResult run = RunHandler({"--version"});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  // Product and version must be followed by exactly one more line of any content, and nothing
  // after it.
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex("wrenfold_handler \\(Wrenfold\\) 0\\.8\\.0\n[^\n]+\n")))
      << run.err;
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  // Expected exit status, as decoded by WEXITSTATUS.
  int status;
  // Every line on standard error, in order. A line ending in "*" need only
  // begin with the text before it (the system library's exact wording of
  // some diagnostics is not ours).
  std::vector<std::string> err_lines;
};

class HandlerCommandLineTable
    : public testing::TestWithParam<CommandLineCase> {};

TEST_P(HandlerCommandLineTable, StatusAndMessages) {
  const CommandLineCase& test_case = GetParam();
  RunResult run = RunHandler(test_case.args);
  // A run ended by a signal has no exit status, so the raw value is printed instead.
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), test_case.status);
  EXPECT_EQ(run.out, "");

  std::vector<std::string> lines = NormalizedLines(run.err, run.pid);
  // Checking the count first keeps the indexing below within both vectors.
  ASSERT_EQ(lines.size(), test_case.err_lines.size()) << run.err;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& expected = test_case.err_lines[i];
    // A lone "*" matches any line. A line shorter than the prefix fails, because substr then
    // returns the whole line.
    if (!expected.empty() && expected.back() == '*') {
      EXPECT_EQ(lines[i].substr(0, expected.size() - 1),
                expected.substr(0, expected.size() - 1));
    } else {
      EXPECT_EQ(lines[i], expected);
    }
  }
}

// Sent when neither mode is given; -1 for --initial-client-fd counts as not given.
const std::string kMissingMode =
    "--trace-parent-with-exception or --initial-client-fd is required";

// Cases of one group follow the order in which the handler validates, so each case shows which
// check fires first. The annotation case shows an embedded newline logged as "\x0a", so it cannot
// start a forged log line.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    HandlerCommandLineTable,
    testing::Values(
        // Validation, in its order.
        CommandLineCase{"NoOptions", {}, 1, {Hint(kMissingMode), TryLine()}},
        CommandLineCase{"ClientFdMinusOneIsNone",
                        {"--initial-client-fd=-1", "--database=db"},
                        1,
                        {Hint(kMissingMode), TryLine()}},
        CommandLineCase{
            "SanitizationWithoutTraceParent",
            {"--initial-client-fd=3", "--sanitization-information=0x10",
             "--database=db"},
            1,
            {Hint("--sanitization_information requires "
                  "--trace-parent-with-exception"),
             TryLine()}},
        CommandLineCase{
            "SharedConnectionWithoutClientFd",
            {"--trace-parent-with-exception=0x100",
             "--shared-client-connection", "--database=db"},
            1,
            {Hint("--shared-client-connection requires --initial-client-fd"),
             TryLine()}},
        CommandLineCase{"NoDatabase",
                        {"--initial-client-fd=3"},
                        1,
                        {Hint("--database is required"), TryLine()}},
        CommandLineCase{"StrayWord",
                        {"--initial-client-fd=3", "stray", "--database=db"},
                        1,
                        {TryLine()}},

        // Number arguments.
        CommandLineCase{"BadClientFd",
                        {"--initial-client-fd=3x", "--database=db"},
                        1,
                        {Hint("failed to parse --initial-client-fd"),
                         TryLine()}},
        CommandLineCase{"BadSanitizationAddress",
                        {"--sanitization-information=0xg"},
                        1,
                        {Hint("failed to parse --sanitization-information"),
                         TryLine()}},
        CommandLineCase{"TraceParentAddressWithSpace",
                        {"--trace-parent-with-exception= 12"},
                        1,
                        {Hint("failed to parse --trace-parent-with-exception"),
                         TryLine()}},
        CommandLineCase{"TraceParentAddressNegative",
                        {"--trace-parent-with-exception=-1"},
                        1,
                        {Hint("failed to parse --trace-parent-with-exception"),
                         TryLine()}},
        CommandLineCase{"TraceParentAddressTrailingText",
                        {"--trace-parent-with-exception=12z"},
                        1,
                        {Hint("failed to parse --trace-parent-with-exception"),
                         TryLine()}},

        // Annotations: an error line of their own and no hint.
        CommandLineCase{"AnnotationWithoutEquals",
                        {"--annotation=novalue", "--help"},
                        1,
                        {"ERROR --annotation requires KEY=VALUE"}},
        CommandLineCase{"MonitorSelfAnnotationWithoutKey",
                        {"--monitor-self-annotation", "=v"},
                        1,
                        {"ERROR --monitor-self-annotation requires KEY=VALUE"}},
        CommandLineCase{
            "DuplicateAnnotationKey",
            {"--annotation=k=1", "--annotation=k=2", "--initial-client-fd=3",
             kBadDatabase},
            1,
            {"WARNING --annotation has duplicate key k, discarding value 1",
             kDatabaseFailed}},
        CommandLineCase{
            "AnnotationTextCannotForgeLogLines",
            {"--annotation=k=1", "--annotation=k=2\n[1:1:x:ERROR forged",
             "--annotation=k=3", "--initial-client-fd=3", kBadDatabase},
            1,
            {"WARNING --annotation has duplicate key k, discarding value 1",
             "WARNING --annotation has duplicate key k, discarding value "
             "2\\x0a[1:1:x:ERROR forged",
             kDatabaseFailed}},

        // getopt_long's rules.
        CommandLineCase{"UnknownOption",
                        {"--bogus", "--help"},
                        1,
                        {GetoptLine("unrecognized option '--bogus'"),
                         TryLine()}},
        CommandLineCase{"ShortOptionsDoNotExist",
                        {"-h"},
                        1,
                        {GetoptLine("invalid option -- 'h'"), TryLine()}},
        CommandLineCase{"MissingArgument",
                        {"--initial-client-fd=3", "--database"},
                        1,
                        {GetoptLine("option '--database' requires an argument"),
                         TryLine()}},
        CommandLineCase{"ArgumentToOptionWithoutOne",
                        {"--no-rate-limit=1"},
                        1,
                        {GetoptLine("option '--no-rate-limit' doesn't allow "
                                    "an argument"),
                         TryLine()}},
        CommandLineCase{"AmbiguousPrefix",
                        {"--h"},
                        1,
                        {GetoptLine("option '--h' is ambiguous*"), TryLine()}},
        CommandLineCase{"UniquePrefixes",
                        {"--trace=0x10", "--data", "/proc/wrenfold/db", "--no-up",
                         "--crash-r=r", "--crash-e=e", "--wait"},
                        1,
                        {kDatabaseFailed}},
        // The second handler is not started: its one refused argument shows
        // that "--monitor-self" itself was taken.
        CommandLineCase{"ExactNameBeatsLongerNames",
                        {"--monitor-self", "--initial-client-fd", "3",
                         "--monitor-self-argument=--monitor-self",
                         kBadDatabase},
                        1,
                        {"WARNING --monitor-self-argument=--monitor-self is "
                         "not supported",
                         kDatabaseFailed}},
        CommandLineCase{"HttpProxyWithoutValue",
                        {"--http-proxy", "--initial-client-fd=3",
                         kBadDatabase},
                        1,
                        {kDatabaseFailed}},
        CommandLineCase{"HttpProxyValueOnlyAfterEquals",
                        {"--http-proxy", "proxy", "--initial-client-fd=3",
                         "--database=db"},
                        1,
                        {TryLine()}},
        CommandLineCase{
            "UnlistedOptionsAreAccepted",
            {"--http-proxy=http://p:8080", "--wait-for-upload",
             "--crash-reporter=/r", "--crash-envelope=/e", "--url=http://u",
             "--metrics-dir=m", "--attachment=a", "--no-periodic-tasks",
             "--no-identify-client-via-url", "--monitor-self-argument=x",
             "--trace-parent-with-exception=010", kBadDatabase},
            1,
            {kDatabaseFailed}},

        // A descriptor that is not open (or not a socket) is a bad value:
        // one line and status 1, not a failed check.
        CommandLineCase{"InitialClientFdNotOpen",
                        {"--initial-client-fd=99", "--no-periodic-tasks",
                         "--database=" + ::testing::TempDir() + "fd99-db"},
                        1,
                        {"ERROR --initial-client-fd=99 is not an open socket"}},

        // --help and --version end the parse where they stand.
        CommandLineCase{"VersionStopsParse",
                        {"--vers", "--annotation=bad", "--bogus"},
                        0,
                        {std::string(kMe) + " (Wrenfold) 0.8.0", "*"}}),
    [](const testing::TestParamInfo<CommandLineCase>& info) {
      // Each name becomes the test's suffix, so names must be unique and consist only of letters,
      // digits and underscores.
      return std::string(info.param.name);
    });

TEST(HandlerCommandLine, HelpStopsParseBeforeLaterErrors) {
  // "--he" is a unique prefix of --help. The invalid descriptor and the unknown option after it
  // are never reached, so the status is 0.
  RunResult run = RunHandler({"--he", "--initial-client-fd=x", "--bogus"});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.err.substr(0, strlen(kUsageText)), kUsageText);
}

TEST(HandlerCommandLine, EmptyCommandLineStillNamesTheProgram) {
  // With no argv[0] at all, the handler's hint still uses kMe. Standard error is compared whole,
  // so no log line may appear.
  RunResult run = RunHandler({}, /*empty_command_line=*/true);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.err, Hint(kMissingMode) + "\n" + TryLine() + "\n");
}

}  // namespace
}  // namespace wrenfold
