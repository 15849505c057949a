// Copyright 2026 The Wrenfold Authors

#include "tools/database_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "database/crash_report_database.h"
#include "database/database_file_util.h"
#include "database/database_records.h"
#include "database/settings.h"
#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/test_support/run_program.h"
#include "util/test_support/test_programs.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;
using internal::GetPathType;
using internal::PathType;

// Runs the wrenfold_database program that lies beside this test binary.
ProgramResult RunTool(const std::vector<std::string>& arguments) {
  return RunSiblingProgram("wrenfold_database", arguments);
}

// Each test gets a new database in its own temporary directory. db_ sets up and checks state
// directly, while the tool runs as a separate process on the same files, so every assertion on db_
// after a Run reads what the tool wrote to disk.
class DatabaseToolTest : public testing::Test {
 protected:
  // Initialize creates the database layout under db_path_; ASSERT_TRUE stops the test if that
  // fails, so no test runs against a missing database.
  void SetUp() override {
    db_path_ = dir_.path().Append("db");
    db_ = CrashReportDatabase::Initialize(db_path_);
    ASSERT_TRUE(db_);
  }

  // The vector is taken by value, so the caller's list stays unchanged; --database goes first so
  // it comes before the command and its options.
  ProgramResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--database=" + db_path_.value());
    return RunTool(arguments);
  }

  // A new pending report with a 4-byte minidump.
  UUID AddReport() {
    // If PrepareNewCrashReport fails, report stays null and the default UUID is returned, so
    // callers get a UUID that is in no database rather than a crash.
    std::unique_ptr<CrashReportDatabase::NewReport> report;
    UUID uuid;
    EXPECT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
    if (!report)
      return uuid;
    EXPECT_TRUE(report->Writer()->Write("MDMP", 4));
    EXPECT_EQ(db_->FinishedWritingCrashReport(std::move(report), &uuid),
              CrashReportDatabase::kNoError);
    return uuid;
  }

  // Builds a path in the "pending" directory from the report's UUID text and an extension, e.g.
  // ".dmp", ".meta" or ".lock".
  base::FilePath PendingPath(const UUID& uuid, const char* extension) {
    return db_path_.Append("pending").Append(uuid.ToString() + extension);
  }

  // Runs the tool on the database as on a full file system: no file may
  // grow by a byte (RLIMIT_FSIZE 0, SIGXFSZ ignored), so every write fails.
  // Its output goes through a pipe, which the limit does not touch.
  ProgramResult RunOnFullDisk(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--database=" + db_path_.value());
    const std::string program = TestProgramPath("wrenfold_database").value();
    // execv takes mutable char pointers; arguments is this function's own copy, so the data()
    // pointers stay valid until execv is called.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    // execv needs the argument array to end in a null pointer.
    argv.push_back(nullptr);
    int fds[2];
    ProgramResult result;
    // O_CLOEXEC keeps the pipe ends out of the executed program; the write end reaches it only
    // through the dup2 onto standard output, which does not carry the flag.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing
      // the process, so the tool sees an ordinary failed write.
      signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limits of 0: no file can grow at all, but files can still be created,
      // removed and renamed.
      const rlimit limit = {0, 0};
      setrlimit(RLIMIT_FSIZE, &limit);
      execv(program.c_str(), argv.data());
      // Reached only if execv fails; _exit skips the parent's exit handlers and buffered output
      // copied into the child, and 127 shows up as a failed status.
      _exit(127);
    }
    // The parent must close its write end, or read would never see end of file, because a writer
    // would still be open.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    // Reads until end of file (0) or an error (-1); standard error is not captured, so result.err
    // stays empty here.
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
      result.out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // A tool killed by a signal gives -1, which no test expects, so a crash fails the test.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // Members are destroyed in reverse order, so db_ is closed before dir_ removes the directory.
  ScopedTempDir dir_;
  base::FilePath db_path_;
  std::unique_ptr<CrashReportDatabase> db_;
};

// On a full disk a lock file can be created but not written: it is held by
// its creator all the same, so listing shows every report and delete and
// prune free space.
TEST_F(DatabaseToolTest, FullDiskStillListsDeletesAndPrunes) {
  const UUID first = AddReport();
  const UUID second = AddReport();
  const UUID third = AddReport();

  const ProgramResult list = RunOnFullDisk({"list"});
  EXPECT_EQ(list.status, 0);
  for (const UUID& uuid : {first, second, third})
    EXPECT_THAT(list.out, HasSubstr("Report " + uuid.ToString() + " (pending)\n"));

  // Deleting on a full disk must remove the minidump; access returning nonzero means the file is
  // gone.
  EXPECT_EQ(RunOnFullDisk({"delete", first.ToString()}).status, 0);
  EXPECT_NE(access(PendingPath(first, ".dmp").value().c_str(), F_OK), 0);

  // A limit of 0 KB leaves no room for any report, so prune must delete both remaining reports.
  EXPECT_EQ(RunOnFullDisk({"prune", "--max-size-kb=0"}).status, 0);
  EXPECT_EQ(Run({"list"}).out, "No reports.\n");
}

// Locks: a busy report is listed as busy, with no error line; a lock that is
// a symbolic link (never made by a writer) is removed by clean, which keeps
// the report; a lock of a live process is never cleaned, however old, while
// one of a process that has ended is.
TEST_F(DatabaseToolTest, LocksOfLiveAndDeadProcessesAndPlantedLinks) {
  const UUID linked = AddReport();
  // A dangling symbolic link stands in for the lock; no writer could have made it.
  ASSERT_EQ(symlink("/nonexistent", PendingPath(linked, ".lock").value().c_str()),
            0);
  ProgramResult list = Run({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_THAT(list.out,
              HasSubstr("Report " + linked.ToString() + " (pending, busy)\n"));
  // A busy report is a normal state, not an error, so nothing may go to standard error.
  EXPECT_EQ(list.err, "");
  // With a TTL of 0, no lock is young enough to be kept because of its age.
  EXPECT_EQ(Run({"clean", "--lockfile-ttl=0"}).status, 0);
  EXPECT_EQ(GetPathType(PendingPath(linked, ".lock")), PathType::kMissing);
  // The report survives clean and is no longer busy once the link is gone.
  EXPECT_THAT(Run({"list"}).out,
              HasSubstr("Report " + linked.ToString() + " (pending)\n"));

  // Ancient locks, one of this (live) process, one of a process that ended.
  const pid_t ended = fork();
  // The child exits at once and is reaped next, so its pid names a process that has ended.
  if (ended == 0)
    _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const UUID live = AddReport();
  const UUID dead = AddReport();
  for (const auto& [uuid, pid] : {std::pair(live, getpid()), std::pair(dead, ended)}) {
    // creation_time 1 is one second after the epoch, older than any TTL; the zero-initialized
    // record otherwise carries only the pid.
    LockFileRecord record = {};
    record.creation_time = 1;
    record.pid = pid;
    // kCreateOrFail makes the test fail if a lock already exists for the report, rather than
    // overwriting one.
    ScopedFileHandle lock(LoggingOpenFileForWrite(PendingPath(uuid, ".lock"),
                                                  FileWriteMode::kCreateOrFail,
                                                  FilePermissions::kOwnerOnly));
    ASSERT_TRUE(LoggingWriteFile(lock.get(), &record, sizeof(record)));
  }
  EXPECT_EQ(Run({"clean", "--lockfile-ttl=0"}).status, 0);
  // The live process's lock protects its report even though the lock is old.
  EXPECT_EQ(GetPathType(PendingPath(live, ".dmp")), PathType::kRegularFile);
  // Clean removes the whole report whose lock belongs to the ended process, minidump included.
  EXPECT_EQ(GetPathType(PendingPath(dead, ".dmp")), PathType::kMissing);
  // Removes the live lock by hand so that later listings do not show that report as busy.
  unlink(PendingPath(live, ".lock").value().c_str());

  // A "report" whose minidump is not a regular file is not listed.
  const UUID fake = AddReport();
  ASSERT_EQ(unlink(PendingPath(fake, ".dmp").value().c_str()), 0);
  // A FIFO in place of the minidump; listing must skip it in both output forms.
  ASSERT_EQ(mkfifo(PendingPath(fake, ".dmp").value().c_str(), 0600), 0);
  EXPECT_THAT(Run({"list"}).out, Not(HasSubstr(fake.ToString())));
  EXPECT_THAT(Run({"--json", "list"}).out, Not(HasSubstr(fake.ToString())));
}

TEST_F(DatabaseToolTest, ListsReportsAsTextAndJson) {
  ProgramResult empty = Run({"list"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "No reports.\n");
  EXPECT_EQ(Run({"--json", "list"}).out, "{\"reports\": []}\n");

  std::unique_ptr<CrashReportDatabase::NewReport> report;
  ASSERT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
  // 5 bytes of minidump plus the 3-byte attachment below give the 8-byte total size expected in
  // the listing.
  ASSERT_TRUE(report->Writer()->Write("12345", 5));
  FileWriter* attachment = report->AddAttachment("trace.log");
  ASSERT_TRUE(attachment);
  ASSERT_TRUE(attachment->Write("abc", 3));
  UUID uuid;
  ASSERT_EQ(db_->FinishedWritingCrashReport(std::move(report), &uuid),
            CrashReportDatabase::kNoError);
  // Uploaded once, with a server ID that needs escaping.
  {
    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    ASSERT_EQ(db_->GetReportForUploading(uuid, &upload),
              CrashReportDatabase::kNoError);
    ASSERT_EQ(db_->RecordUploadComplete(std::move(upload), "id\"1\x1b"),
              CrashReportDatabase::kNoError);
  }
  CrashReportDatabase::Report stored;
  // Read back so the JSON check can compare the exact stored timestamps.
  ASSERT_EQ(db_->LookUpCrashReport(uuid, &stored), CrashReportDatabase::kNoError);

  ProgramResult text = Run({"list"});
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.out, HasSubstr("Report " + uuid.ToString() + " (completed)"));
  EXPECT_THAT(text.out, HasSubstr("Upload attempts:      1\n"));
  EXPECT_THAT(text.out, HasSubstr("Uploaded:             yes\n"));
  EXPECT_THAT(text.out, HasSubstr("Server ID:            id\"1\\x1b\n"));
  EXPECT_THAT(text.out, HasSubstr("Total size:           8 bytes\n"));
  EXPECT_THAT(text.out, HasSubstr("Attachments:          trace.log\n"));
  EXPECT_THAT(text.out, HasSubstr(" UTC\n"));

  // The state argument filters the listing: this report is completed, so "pending" further down
  // gives an empty array.
  ProgramResult json = Run({"--json", "list", "completed"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            "{\"reports\": [\n  {\"uuid\": \"" + uuid.ToString() +
                "\", \"state\": \"completed\", \"creation_time\": " +
                std::to_string(stored.creation_time) +
                ", \"upload_attempts\": 1, \"last_upload_attempt_time\": " +
                std::to_string(stored.last_upload_attempt_time) +
                ", \"uploaded\": true, \"upload_explicitly_requested\": false, "
                "\"id\": \"id\\\"1\\u001b\", \"total_size\": 8, "
                "\"attachments\": [\"trace.log\"]}\n]}\n");

  EXPECT_EQ(Run({"--json", "list", "pending"}).out, "{\"reports\": []}\n");
}

// An operator's listing deletes nothing: a report whose metadata is
// truncated, empty, of another version, has an oversized server ID, or is a
// directory or a FIFO is shown as damaged, with the reason, and its
// minidump stays until "delete" removes it.
TEST_F(DatabaseToolTest, DamagedReportsAreShownNotDeleted) {
  // Each case damages the metadata file in one way and gives a part of the reason the listing must
  // show.
  const struct {
    const char* name;
    std::function<void(const base::FilePath& metadata)> damage;
    const char* reason;
  } cases[] = {
      {"truncated",
       [](const base::FilePath& m) { ASSERT_EQ(truncate(m.value().c_str(), 10), 0); },
       "too short"},
      {"empty",
       [](const base::FilePath& m) { ASSERT_EQ(truncate(m.value().c_str(), 0), 0); },
       "too short"},
      {"other version",
       [](const base::FilePath& m) {
         // Overwrites only the first 4 bytes with version 99 and leaves the rest of the metadata
         // intact.
         ScopedFileHandle file(open(m.value().c_str(), O_WRONLY | O_CLOEXEC));
         const int32_t version = 99;
         ASSERT_EQ(pwrite(file.get(), &version, sizeof(version), 0),
                   static_cast<ssize_t>(sizeof(version)));
       },
       "version mismatch"},
      {"oversized ID",
       [](const base::FilePath& m) {
         // O_APPEND adds 70000 bytes of ID text after the existing metadata.
         ScopedFileHandle file(
             open(m.value().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
         const std::string id(70000, 'i');
         ASSERT_EQ(write(file.get(), id.data(), id.size()),
                   static_cast<ssize_t>(id.size()));
       },
       "report ID longer than"},
      {"directory",
       [](const base::FilePath& m) {
         // The metadata path is replaced by a directory of the same name.
         ASSERT_EQ(unlink(m.value().c_str()), 0);
         ASSERT_EQ(mkdir(m.value().c_str(), 0700), 0);
       },
       "metadata is not a regular file"},
      {"fifo",
       [](const base::FilePath& m) {
         ASSERT_EQ(unlink(m.value().c_str()), 0);
         ASSERT_EQ(mkfifo(m.value().c_str(), 0600), 0);
       },
       "metadata is not a regular file"},
  };
  for (const auto& c : cases) {
    // Labels any failure in this pass with the case's name.
    SCOPED_TRACE(c.name);
    std::unique_ptr<CrashReportDatabase::NewReport> report;
    ASSERT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
    ASSERT_TRUE(report->Writer()->Write("MDMP", 4));
    UUID uuid;
    ASSERT_EQ(db_->FinishedWritingCrashReport(std::move(report), &uuid),
              CrashReportDatabase::kNoError);
    const base::FilePath minidump =
        db_path_.Append("pending").Append(uuid.ToString() + ".dmp");
    const base::FilePath metadata =
        db_path_.Append("pending").Append(uuid.ToString() + ".meta");
    c.damage(metadata);

    const ProgramResult text = Run({"list"});
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out,
                HasSubstr("Report " + uuid.ToString() + " (pending, damaged)\n"
                          "  Damaged:              "));
    EXPECT_THAT(text.out, HasSubstr(c.reason));
    const ProgramResult json = Run({"--json", "list"});
    EXPECT_EQ(json.status, 0);
    EXPECT_THAT(json.out, HasSubstr("{\"uuid\": \"" + uuid.ToString() +
                                    "\", \"state\": \"pending\", \"damaged\": \""));
    // Listing must only report the damage; the minidump has to remain.
    EXPECT_EQ(access(minidump.value().c_str(), F_OK), 0) << "listing deleted it";

    const ProgramResult deleted = Run({"delete", uuid.ToString()});
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_NE(access(minidump.value().c_str(), F_OK), 0);
    EXPECT_EQ(Run({"list"}).out, "No reports.\n");
    // Whatever the damage left behind is the cleaner's.
    rmdir(metadata.value().c_str());
    // Depending on the case, only one of rmdir and unlink can succeed; the other fails harmlessly
    // and its result is ignored.
    unlink(metadata.value().c_str());
  }
}

TEST_F(DatabaseToolTest, ShowsAndChangesSettings) {
  UUID client_id;
  // The client ID is read through db_ so the tool's output can be compared against it.
  ASSERT_TRUE(db_->GetSettings()->GetClientID(&client_id));

  ProgramResult shown = Run({"--json", "settings"});
  EXPECT_EQ(shown.status, 0);
  // A new database has uploads disabled and a last upload attempt time of 0.
  EXPECT_EQ(shown.out, "{\"client_id\": \"" + client_id.ToString() +
                           "\", \"uploads_enabled\": false, "
                           "\"last_upload_attempt_time\": 0}\n");

  ProgramResult enabled = Run({"enable-uploads"});
  EXPECT_EQ(enabled.status, 0);
  EXPECT_EQ(enabled.out, "Uploads enabled.\n");
  bool uploads_enabled = false;
  // Reading through db_ proves that the change was stored, not just printed.
  ASSERT_TRUE(db_->GetSettings()->GetUploadsEnabled(&uploads_enabled));
  EXPECT_TRUE(uploads_enabled);

  ProgramResult text = Run({"settings"});
  // A last attempt time of 0 is shown as "never" in text output.
  EXPECT_EQ(text.out, "Client ID:            " + client_id.ToString() +
                          "\nUploads enabled:      yes\n"
                          "Last upload attempt:  never\n");

  EXPECT_EQ(Run({"--json", "disable-uploads"}).out,
            "{\"uploads_enabled\": false}\n");
  ASSERT_TRUE(db_->GetSettings()->GetUploadsEnabled(&uploads_enabled));
  EXPECT_FALSE(uploads_enabled);
}

TEST_F(DatabaseToolTest, RequestsUploadsDeletesCleansAndPrunes) {
  const UUID skipped = AddReportOfSize(db_.get(), 10, time(nullptr));
  // The report is marked as skipped before request-upload, so the flag checked below comes from
  // the tool.
  ASSERT_EQ(db_->SkipReportUpload(skipped), CrashReportDatabase::kNoError);

  ProgramResult requested = Run({"--json", "request-upload", skipped.ToString()});
  EXPECT_EQ(requested.status, 0);
  EXPECT_EQ(requested.out, "{\"uuid\": \"" + skipped.ToString() +
                               "\", \"upload_requested\": true}\n");
  CrashReportDatabase::Report report;
  ASSERT_EQ(db_->LookUpCrashReport(skipped, &report),
            CrashReportDatabase::kNoError);
  EXPECT_TRUE(report.upload_explicitly_requested);

  ProgramResult deleted = Run({"delete", skipped.ToString()});
  EXPECT_EQ(deleted.status, 0);
  EXPECT_EQ(deleted.out, "Deleted report " + skipped.ToString() + ".\n");
  EXPECT_EQ(db_->LookUpCrashReport(skipped, &report),
            CrashReportDatabase::kReportNotFound);

  const base::FilePath old_new = db_path_.Append("new").Append("old.dmp");
  WriteFileBytes(old_new, "x");
  // Four days old is enough for clean with default settings to remove this stray file from "new",
  // which gives the removed count of 1.
  SetModificationTime(old_new, time(nullptr) - 4 * 86400);
  EXPECT_EQ(Run({"--json", "clean"}).out, "{\"removed\": 1}\n");
  EXPECT_FALSE(PathExists(old_new));

  // Two reports of 3000 bytes, the first 100 seconds older; together they exceed the 4096-byte
  // limit, and either one alone fits, so exactly one is deleted.
  AddReportOfSize(db_.get(), 3000, time(nullptr) - 100);
  AddReportOfSize(db_.get(), 3000, time(nullptr));
  ProgramResult pruned = Run({"prune", "--max-size-kb=4"});
  EXPECT_EQ(pruned.status, 0);
  EXPECT_EQ(pruned.out, "Deleted 1 report.\n");
  std::vector<CrashReportDatabase::Report> left;
  ASSERT_EQ(db_->GetPendingReports(&left), CrashReportDatabase::kNoError);
  // The skipped report was deleted earlier, so only one of the two reports added for pruning
  // remains.
  EXPECT_EQ(left.size(), 1u);
}

TEST_F(DatabaseToolTest, ErrorsExitWithStatusOne) {
  UUID absent;
  // A new random UUID that no report in the database has.
  absent.InitializeWithNew();
  const base::FilePath not_a_database = dir_.path().Append("plain");
  ASSERT_EQ(mkdir(not_a_database.value().c_str(), 0700), 0);

  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--database=" + not_a_database.value(), "list"},
       "is not a crash report database"},
      {{"--database=" + dir_.path().Append("missing").value(), "list"},
       "is not a crash report database"},
      {{"--database=" + db_path_.value(), "delete", absent.ToString()},
       "in the database"},
      {{"--database=" + db_path_.value(), "request-upload", "not-a-uuid"},
       "not a report UUID: not-a-uuid"},
      {{"--database=" + db_path_.value(), "frobnicate"}, "unknown command"},
      {{"--database=" + db_path_.value()}, "a command is required"},
      {{"list"}, "--database is required"},
      {{"--database=" + db_path_.value(), "--bogus", "list"}, "invalid option"},
      {{"--database=" + db_path_.value(), "list", "--max-age-days=3"},
       "go with prune only"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.message);
    // RunTool is used directly because some cases leave out --database or point it elsewhere.
    const ProgramResult text = RunTool(test_case.arguments);
    EXPECT_EQ(text.status, 1);
    EXPECT_THAT(text.err, HasSubstr(test_case.message));
    // Without --json, an error must print nothing on standard output.
    EXPECT_EQ(text.out, "");

    std::vector<std::string> with_json = test_case.arguments;
    // --json goes first, before --database and the command, which shows that it is accepted in
    // that position.
    with_json.insert(with_json.begin(), "--json");
    const ProgramResult json = RunTool(with_json);
    EXPECT_EQ(json.status, 1);
    EXPECT_THAT(json.out, HasSubstr("{\"error\": \""));
    EXPECT_THAT(json.out, HasSubstr(test_case.message));
  }
  // The tool never turns a directory into a database.
  EXPECT_THAT(ListDirectory(not_a_database), testing::IsEmpty());
}

TEST(DatabaseToolText, JsonAndPrintableEscaping) {
  EXPECT_EQ(internal::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  // Well-formed UTF-8 passes through unescaped.
  EXPECT_EQ(internal::JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  // Ill-formed UTF-8 becomes U+FFFD.
  EXPECT_EQ(internal::JsonString("\xff"), "\"\xef\xbf\xbd\"");
  // ESC becomes \x1b and the backslash itself becomes \x5c, so an escaped byte cannot be confused
  // with a literal backslash; "[31m" is printable and stays.
  EXPECT_EQ(internal::PrintableText("ok \x1b[31m\\"), "ok \\x1b[31m\\x5c");
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
