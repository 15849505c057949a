// Copyright 2026 The Wrenfold Authors

#include "handler/handler_options.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace wrenfold {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Parses "handler" followed by |args| into |options|.
CommandLineResult Parse(std::vector<std::string> args, Options* options) {
  // |args| is taken by value, so this function owns the strings whose buffers argv points into for
  // the whole call. data() gives the mutable char* that ParseHandlerCommandLine's signature needs.
  args.insert(args.begin(), "handler");
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  // The trailing null mirrors a real argv, where argv[argc] is null. It is not counted in argc,
  // which is args.size() after the program name has been inserted.
  argv.push_back(nullptr);
  return ParseHandlerCommandLine(
      static_cast<int>(args.size()), argv.data(), options);
}

// --initial-client-fd and --database are the smallest set that passes validation outside
// trace-parent mode, so every other field keeps its default.
TEST(HandlerOptions, DefaultsWhenOnlyRequiredOptionsAreGiven) {
  Options options;
  ASSERT_EQ(Parse({"--initial-client-fd=5", "--database=db"}, &options),
            CommandLineResult::kProceed);
  EXPECT_EQ(options.initial_client_fd, 5);
  EXPECT_EQ(options.database.value(), "db");
  EXPECT_TRUE(options.annotations.empty());
  EXPECT_TRUE(options.monitor_self_annotations.empty());
  EXPECT_EQ(options.url, "");
  EXPECT_EQ(options.http_proxy, "");
  EXPECT_TRUE(options.metrics_dir.empty());
  EXPECT_TRUE(options.monitor_self_arguments.empty());
  EXPECT_EQ(options.exception_information_address, 0u);
  EXPECT_EQ(options.sanitization_information_address, 0u);
  EXPECT_FALSE(options.shared_client_connection);
  EXPECT_TRUE(options.identify_client_via_url);
  EXPECT_FALSE(options.monitor_self);
  EXPECT_TRUE(options.periodic_tasks);
  EXPECT_TRUE(options.rate_limit);
  EXPECT_TRUE(options.upload_gzip);
  EXPECT_TRUE(options.attachments.empty());
  EXPECT_FALSE(options.wait_for_upload);
  EXPECT_TRUE(options.crash_reporter.empty());
  EXPECT_TRUE(options.crash_envelope.empty());
}

// Required arguments are given in both the "--name=value" and "--name value" forms.
// --shared-client-connection passes alongside the trace-parent address only because
// --initial-client-fd is also given.
TEST(HandlerOptions, EveryOptionReachesItsField) {
  Options options;
  ASSERT_EQ(Parse({"--annotation=a=1",
                   "--monitor-self-annotation", "m=2",
                   "--url=https://example.invalid/submit",
                   "--http-proxy=http://proxy:3128",
                   "--database", "/var/db",
                   "--metrics-dir=/var/metrics",
                   "--monitor-self-argument=--x",
                   "--trace-parent-with-exception=0x7f00",
                   "--sanitization-information=4096",
                   "--initial-client-fd=7",
                   "--shared-client-connection",
                   "--no-identify-client-via-url",
                   "--monitor-self",
                   "--no-periodic-tasks",
                   "--no-rate-limit",
                   "--no-upload-gzip",
                   "--attachment=/tmp/a",
                   "--wait-for-upload",
                   "--crash-reporter=/bin/reporter",
                   "--crash-envelope=/tmp/envelope"},
                  &options),
            CommandLineResult::kProceed);
  EXPECT_THAT(options.annotations, ElementsAre(Pair("a", "1")));
  EXPECT_THAT(options.monitor_self_annotations, ElementsAre(Pair("m", "2")));
  EXPECT_EQ(options.url, "https://example.invalid/submit");
  EXPECT_EQ(options.http_proxy, "http://proxy:3128");
  EXPECT_EQ(options.database.value(), "/var/db");
  EXPECT_EQ(options.metrics_dir.value(), "/var/metrics");
  EXPECT_THAT(options.monitor_self_arguments, ElementsAre("--x"));
  EXPECT_EQ(options.exception_information_address, 0x7f00u);
  EXPECT_EQ(options.sanitization_information_address, 4096u);
  EXPECT_EQ(options.initial_client_fd, 7);
  EXPECT_TRUE(options.shared_client_connection);
  EXPECT_FALSE(options.identify_client_via_url);
  EXPECT_TRUE(options.monitor_self);
  EXPECT_FALSE(options.periodic_tasks);
  EXPECT_FALSE(options.rate_limit);
  EXPECT_FALSE(options.upload_gzip);
  EXPECT_THAT(options.attachments, ElementsAre(base::FilePath("/tmp/a")));
  EXPECT_TRUE(options.wait_for_upload);
  EXPECT_EQ(options.crash_reporter.value(), "/bin/reporter");
  EXPECT_EQ(options.crash_envelope.value(), "/tmp/envelope");
}

// Scalar options keep their last value, while --attachment and --monitor-self-argument append in
// command-line order.
TEST(HandlerOptions, LaterValuesReplaceAndListsAccumulate) {
  Options options;
  ASSERT_EQ(Parse({"--database=first", "--url=u1", "--http-proxy=p1",
                   "--initial-client-fd=3", "--attachment=a1",
                   "--monitor-self-argument=x1", "--database=second",
                   "--url=u2", "--http-proxy", "--initial-client-fd=4",
                   "--attachment=a2", "--monitor-self-argument=x2",
                   "--crash-reporter=r1", "--crash-reporter=r2"},
                  &options),
            CommandLineResult::kProceed);
  EXPECT_EQ(options.database.value(), "second");
  EXPECT_EQ(options.url, "u2");
  // A bare --http-proxy after a value goes back to the transport's default.
  EXPECT_EQ(options.http_proxy, "");
  EXPECT_EQ(options.initial_client_fd, 4);
  EXPECT_EQ(options.crash_reporter.value(), "r2");
  EXPECT_THAT(options.attachments,
              ElementsAre(base::FilePath("a1"), base::FilePath("a2")));
  EXPECT_THAT(options.monitor_self_arguments, ElementsAre("x1", "x2"));
}

// The same text feeds both address options, once in "=" form and once as a separate word, so both
// argument forms are checked for each base. "010" is read as octal and gives 8, and the largest
// 64-bit value parses without error.
TEST(HandlerOptions, AddressNumberBases) {
  const struct {
    const char* text;
    VMAddress value;
  } kCases[] = {
      {"0x100", 0x100},
      {"010", 8},
      {"12", 12},
      {"0xffffffffffffffff", 0xffffffffffffffff},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.text);
    // A fresh Options is built for each case, because the parser requires one that is freshly
    // constructed.
    Options options;
    ASSERT_EQ(Parse({std::string("--trace-parent-with-exception=") +
                         test_case.text,
                     "--sanitization-information", test_case.text,
                     "--database=db"},
                    &options),
              CommandLineResult::kProceed);
    EXPECT_EQ(options.exception_information_address, test_case.value);
    EXPECT_EQ(options.sanitization_information_address, test_case.value);
  }
}

// Both fields keep the values that were given, and the parser does not clear the descriptor when
// an address is present. The nonzero address alone selects trace-parent mode, as Options
// describes.
TEST(HandlerOptions, TraceParentAddressWinsOverClientFd) {
  Options options;
  ASSERT_EQ(Parse({"--initial-client-fd=3", "--trace-parent-with-exception=1",
                   "--database=db"},
                  &options),
            CommandLineResult::kProceed);
  EXPECT_EQ(options.exception_information_address, 1u);
  EXPECT_EQ(options.initial_client_fd, 3);
}

// --version is answered before --bogus is read, but a leading --bogus fails at once. A zero
// trace-parent address with no descriptor counts as neither being given. "extra" is a leftover
// word, and "--database=" leaves the path empty. --shared-client-connection passes with a
// descriptor in either mode.
TEST(HandlerOptions, OutcomesOfWholeCommandLines) {
  const struct {
    std::vector<std::string> args;
    CommandLineResult result;
  } kCases[] = {
      {{"--help"}, CommandLineResult::kExitSuccess},
      {{"--version", "--bogus"}, CommandLineResult::kExitSuccess},
      {{"--bogus", "--version"}, CommandLineResult::kExitFailure},
      {{"--trace-parent-with-exception=0", "--database=db"},
       CommandLineResult::kExitFailure},
      {{"--initial-client-fd=3", "--database=db", "extra"},
       CommandLineResult::kExitFailure},
      {{"--initial-client-fd=3", "--database="},
       CommandLineResult::kExitFailure},
      {{"--trace-parent-with-exception=1", "--shared-client-connection",
        "--initial-client-fd=3", "--database=db"},
       CommandLineResult::kProceed},
      {{"--initial-client-fd=3", "--shared-client-connection",
        "--database=db"},
       CommandLineResult::kProceed},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(testing::PrintToString(test_case.args));
    Options options;
    // Each case gets its own Options, so fields set by one command line cannot carry over into the
    // next.
    EXPECT_EQ(Parse(test_case.args, &options), test_case.result);
  }
}

// The key ends at the first '=', so any later '=' stays in the value. An empty key, text with no
// '=' and the empty string all fail and leave the map empty.
TEST(AddKeyValueToMap, SplitsAtFirstEquals) {
  const struct {
    const char* key_value;
    bool ok;
    const char* key;
    const char* value;
  } kCases[] = {
      {"a=b=c", true, "a", "b=c"},
      {"k=", true, "k", ""},
      {"key=value", true, "key", "value"},
      {"=v", false, nullptr, nullptr},
      {"novalue", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.key_value);
    std::map<std::string, std::string> map;
    EXPECT_EQ(AddKeyValueToMap(&map, test_case.key_value, "--annotation"),
              test_case.ok);
    if (test_case.ok) {
      EXPECT_THAT(map, ElementsAre(Pair(test_case.key, test_case.value)));
    } else {
      EXPECT_TRUE(map.empty());
    }
  }
}

// std::map orders its entries by key, so j comes before k whatever the insertion order. k's second
// value replaces its first without adding an entry.
TEST(AddKeyValueToMap, LaterValueOfDuplicateKeyWins) {
  std::map<std::string, std::string> map;
  EXPECT_TRUE(AddKeyValueToMap(&map, "k=1", "--annotation"));
  EXPECT_TRUE(AddKeyValueToMap(&map, "j=0", "--annotation"));
  EXPECT_TRUE(AddKeyValueToMap(&map, "k=2", "--annotation"));
  EXPECT_THAT(map, ElementsAre(Pair("j", "0"), Pair("k", "2")));
}

}  // namespace
}  // namespace wrenfold
