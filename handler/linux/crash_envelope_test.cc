// Copyright 2026 The Wrenfold Authors
//
// Crashes handed to a crash reporter, end to end: an application using the
// client library (test/envelope_client.cc) names a crash reporter
// (test/envelope_reporter.cc, which records how it was started and copies
// the envelope) and an envelope file, and crashes. The envelope is read back
// item by item by a reader of its own here, and JSON by a real JSON parser.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "database/crash_report_database.h"
#include "util/test_support/child_process.h"
#include "database/test_support/database_test_util.h"
#include "snapshot/test_support/report_minidump.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace test {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Only a hang comes near this.
constexpr int kGenerousTimeoutSeconds = 60;

constexpr char kHeaderLine[] =
    "{\"event_id\":\"9ec79c33ec9942ab8353589fcb2e04dc\"}";

// One item of an envelope: its header line as written and parsed, and its
// payload.
struct Item {
  std::string header_text;
  json header;
  std::string payload;
};

// Reads an envelope as a crash reporter would: the application's line, then
// items, each a line feed, a JSON header line, a line feed, "length" bytes
// of payload and, except after the minidump, a line feed. The minidump must
// end the file. Fails the test on anything else.
void ParseEnvelope(const std::string& bytes,
                   std::string* first_line,
                   std::vector<Item>* items) {
  size_t pos = bytes.find('\n');
  ASSERT_NE(pos, std::string::npos) << "no item";
  *first_line = bytes.substr(0, pos);
  while (pos < bytes.size()) {
    ASSERT_EQ(bytes[pos], '\n') << "at " << pos;
    const size_t end = bytes.find('\n', pos + 1);
    ASSERT_NE(end, std::string::npos) << "header without end at " << pos;
    Item item;
    item.header_text = bytes.substr(pos + 1, end - pos - 1);
    item.header = json::parse(item.header_text, nullptr, false);
    ASSERT_FALSE(item.header.is_discarded()) << item.header_text;
    ASSERT_TRUE(item.header["length"].is_number_unsigned());
    const size_t length = item.header["length"].get<size_t>();
    ASSERT_LE(length, bytes.size() - end - 1) << item.header_text;
    item.payload = bytes.substr(end + 1, length);
    pos = end + 1 + length;
    const bool minidump = item.header.value("attachment_type", "") ==
                          "event.minidump";
    items->push_back(std::move(item));
    if (minidump) {
      ASSERT_EQ(pos, bytes.size()) << "the minidump is not last";
      return;
    }
    ASSERT_LT(pos, bytes.size());
    ASSERT_EQ(bytes[pos], '\n') << "no line feed after the payload";
    ++pos;
    // The next item begins with its own line feed.
  }
  FAIL() << "no minidump item";
}

// Runs envelope_client with |options|; its output streams go to files in
// |dir|. Returns its status as from waitpid, and its process ID.
int RunClient(const base::FilePath& dir,
              const base::FilePath& database,
              const std::vector<std::string>& options,
              pid_t* pid_out) {
  std::vector<std::string> argv = {
      TestProgramPath("envelope_client").value(), dir.value(),
      database.value()};
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv)
    pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const std::string out = dir.Append("client.out").value();
  const std::string err = dir.Append("client.err").value();
  const pid_t pid = fork();
  if (pid == 0) {
    // A sanitizer's crash handlers would take the signal that the client
    // library passes on, and end the program by exit instead.
    setenv("ASAN_OPTIONS",
           "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:"
           "handle_sigill=0",
           1);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = -1;
  if (!WaitOrKill(pid, &status, kGenerousTimeoutSeconds))
    ADD_FAILURE() << "client did not end";
  if (pid_out)
    *pid_out = pid;
  return status;
}

std::vector<std::string> PendingUUIDs(const base::FilePath& database) {
  std::vector<std::string> uuids;
  std::unique_ptr<CrashReportDatabase> db =
      CrashReportDatabase::InitializeWithoutCreating(database);
  EXPECT_TRUE(db);
  if (db) {
    for (const UUID& uuid : PendingReportUUIDs(db.get()))
      uuids.push_back(uuid.ToString());
  }
  return uuids;
}

// An application with a crash reporter: its crash reaches the reporter as
// one envelope holding the application's line, the event with the newest
// breadcrumbs, the ordinary attachments and the minidump of the crash, and
// the report is gone from the database.
TEST(CrashEnvelope, CrashIsHandedToTheCrashReporter) {
  ScopedTempDir temp;
  const base::FilePath database = temp.path().Append("db");
  const base::FilePath envelope = temp.path().Append("envelope");
  const std::string reporter = TestProgramPath("envelope_reporter").value();
  pid_t client_pid;
  const int status = RunClient(
      temp.path(), database,
      {"--envelope=" + envelope.value(), "--reporter=" + reporter, "--header"},
      &client_pid);
  ASSERT_TRUE(WIFSIGNALED(status))
      << status << ReadFileBytes(temp.path().Append("client.err"));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const base::FilePath copy(envelope.value() + ".copy");
  ASSERT_TRUE(WaitForFile(copy, kGenerousTimeoutSeconds))
      << ReadFileBytes(temp.path().Append("client.err"));
  // Started once, with the envelope's path as its only argument and nothing
  // open beyond the standard descriptors.
  const std::string starts = ReadFileBytes(base::FilePath(envelope.value() +
                                                          ".starts"));
  const std::vector<std::string> start_lines = LinesWith(starts, "argc ");
  ASSERT_EQ(start_lines.size(), 1u) << starts;
  EXPECT_THAT(LinesWith(starts, "arg "),
              ElementsAre("arg " + envelope.value()));
  std::istringstream fds(start_lines[0].substr(start_lines[0].find("fds") + 3));
  int fd;
  while (fds >> fd)
    EXPECT_LE(fd, 2);
  EXPECT_THAT(start_lines[0], testing::StartsWith("argc 1 fds"));

  // What the reporter was given is what the envelope holds, 0600.
  const std::string bytes = ReadFileBytes(copy);
  EXPECT_EQ(bytes, ReadFileBytes(envelope));
  struct stat st;
  ASSERT_EQ(stat(envelope.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string first_line;
  std::vector<Item> items;
  ASSERT_NO_FATAL_FAILURE(ParseEnvelope(bytes, &first_line, &items));
  EXPECT_EQ(first_line, kHeaderLine);
  ASSERT_EQ(items.size(), 4u);

  // The event, with the five newest of the eight breadcrumbs, oldest first.
  EXPECT_EQ(items[0].header_text,
            "{\"type\":\"event\",\"length\":" +
                std::to_string(items[0].payload.size()) + "}");
  const json event = json::parse(items[0].payload, nullptr, false);
  ASSERT_FALSE(event.is_discarded()) << items[0].payload;
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["message"], "line\n\"quoted\"");
  EXPECT_DOUBLE_EQ(event["ratio"].get<double>(), 0.1);
  EXPECT_EQ(event["values"], json::parse("[1,-2,true,null]"));
  std::vector<std::string> timestamps;
  for (const json& crumb : event["breadcrumbs"]) {
    timestamps.push_back(crumb["timestamp"].get<std::string>());
    EXPECT_EQ(crumb["message"],
              "crumb " + timestamps.back().substr(timestamps.back().size() - 1));
  }
  EXPECT_THAT(timestamps,
              ElementsAre("2026-01-01T00:00:04", "2026-01-01T00:00:05",
                          "2026-01-01T00:00:06", "2026-01-01T00:00:07",
                          "2026-01-01T00:00:08"));

  // The ordinary attachments in the order given, names escaped.
  EXPECT_EQ(items[1].header_text,
            "{\"type\":\"attachment\",\"length\":29,\"attachment_type\":"
            "\"event.attachment\",\"filename\": \"notes.txt\"}");
  EXPECT_EQ(items[1].payload, "notes for the crash reporter\n");
  EXPECT_EQ(items[2].header_text,
            "{\"type\":\"attachment\",\"length\":4,\"attachment_type\":"
            "\"event.attachment\",\"filename\": \"log \\\"1\\\".txt\"}");
  EXPECT_EQ(items[2].header["filename"], "log \"1\".txt");
  EXPECT_EQ(items[2].payload, "log\n");

  // The minidump of this crash, under its report's ID.
  const std::string filename = items[3].header["filename"];
  ASSERT_EQ(filename.size(), 36u + 4u) << filename;
  const std::string uuid = filename.substr(0, 36);
  EXPECT_EQ(filename.substr(36), ".dmp");
  EXPECT_EQ(items[3].header_text,
            "{\"type\":\"attachment\",\"length\":" +
                std::to_string(items[3].payload.size()) +
                ",\"attachment_type\":\"event.minidump\",\"filename\":\"" +
                filename + "\"}");
  const base::FilePath dump = temp.path().Append("from-envelope.dmp");
  WriteFileBytes(dump, items[3].payload);
  const std::unique_ptr<ProcessSnapshotMinidump> snapshot =
      ReadReportMinidump(dump);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->ProcessID(), client_pid);
  UUID report_id;
  snapshot->ReportID(&report_id);
  EXPECT_EQ(report_id.ToString(), uuid);
  ASSERT_TRUE(snapshot->Exception());
  EXPECT_EQ(snapshot->Exception()->Exception(),
            static_cast<uint32_t>(SIGSEGV));

  // Handed over: the database keeps nothing of it.
  EXPECT_THAT(PendingUUIDs(database), IsEmpty());
  EXPECT_THAT(ListDirectory(database.Append("completed")), IsEmpty());
  EXPECT_THAT(ListDirectory(database.Append("new")), IsEmpty());
}

// When the envelope cannot be written or the crash reporter cannot start,
// the crash is not lost: the report stays pending, one line says why, and
// nothing was handed to a reporter.
TEST(CrashEnvelope, FailedHandOverKeepsTheReport) {
  struct Case {
    const char* name;
    bool missing_directory;
    bool symbolic_link;
    bool missing_reporter;
    const char* log_line;
    bool envelope_written;
  };
  const Case cases[] = {
      {"envelope in a missing directory", true, false, false,
       "no crash envelope for report", false},
      {"envelope is a symbolic link", false, true, false,
       "no crash envelope for report", false},
      {"crash reporter does not exist", false, false, true,
       "not started, keeping report", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir temp;
    const base::FilePath database = temp.path().Append("db");
    base::FilePath envelope = temp.path().Append("envelope");
    const base::FilePath target = temp.path().Append("target");
    if (c.missing_directory)
      envelope = temp.path().Append("missing").Append("envelope");
    if (c.symbolic_link) {
      WriteFileBytes(target, "");
      ASSERT_EQ(symlink(target.value().c_str(), envelope.value().c_str()), 0);
    }
    const std::string reporter =
        c.missing_reporter ? temp.path().Append("no-such-reporter").value()
                           : TestProgramPath("envelope_reporter").value();
    const int status = RunClient(
        temp.path(), database,
        {"--envelope=" + envelope.value(), "--reporter=" + reporter}, nullptr);
    const std::string log = ReadFileBytes(temp.path().Append("client.err"));
    ASSERT_TRUE(WIFSIGNALED(status)) << status << log;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::vector<std::string> pending = PendingUUIDs(database);
    ASSERT_EQ(pending.size(), 1u) << log;
    EXPECT_EQ(LinesWith(log, c.log_line).size(), 1u) << log;
    EXPECT_THAT(log, HasSubstr(pending[0]));
    EXPECT_FALSE(PathExists(base::FilePath(envelope.value() + ".starts")));
    if (c.symbolic_link) {
      EXPECT_EQ(ReadFileBytes(target), "");  // nothing written through it
    }
    if (c.envelope_written) {
      std::string first_line;
      std::vector<Item> items;
      ASSERT_NO_FATAL_FAILURE(
          ParseEnvelope(ReadFileBytes(envelope), &first_line, &items));
      EXPECT_EQ(first_line, "");  // no header line was written
      ASSERT_EQ(items.size(), 4u);
      EXPECT_EQ(items[3].header["filename"], pending[0] + ".dmp");
    } else if (!c.symbolic_link) {
      EXPECT_FALSE(PathExists(envelope));
    }
  }
}

// A crash reporter without an envelope path is not a hand-over: nothing is
// written or started, and the report stays pending without a word.
TEST(CrashEnvelope, CrashReporterWithoutEnvelopeKeepsTheReport) {
  ScopedTempDir temp;
  const base::FilePath database = temp.path().Append("db");
  const int status = RunClient(
      temp.path(), database,
      {"--reporter=" + TestProgramPath("envelope_reporter").value()}, nullptr);
  const std::string log = ReadFileBytes(temp.path().Append("client.err"));
  ASSERT_TRUE(WIFSIGNALED(status)) << status << log;
  EXPECT_EQ(PendingUUIDs(database).size(), 1u) << log;
  EXPECT_THAT(log, Not(HasSubstr("envelope")));
  for (const std::string& name : ListDirectory(temp.path()))
    EXPECT_THAT(name, Not(testing::EndsWith(".starts")));
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
