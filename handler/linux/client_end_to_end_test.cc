// Copyright 2026 The Wrenfold Authors
//
// The client library with the real handler program: applications that start
// the handler with WrenfoldClient::StartHandler() and crash, and a handler
// that monitors itself. Reports are read back from the database.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "base/posix/eintr_wrapper.h"
#include "client/crash_report_database.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "snapshot/module_snapshot.h"
#include "util/file/file_io.h"
#include "util/file/file_reader.h"
#include "util/linux/exception_handler_protocol.h"
#include "util/linux/socket.h"
#include "util/misc/paths.h"
#include "util/posix/signals.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {


base::FilePath ProgramPath(const char* name) {
  base::FilePath executable;
  EXPECT_TRUE(Paths::Executable(&executable));
  return executable.DirName().Append(name);
}

// Starts |argv| as a child, handing on |keep_fd| (or -1), and returns its
// process ID.
pid_t StartProgram(const std::vector<std::string>& argv, int keep_fd = -1) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) {
    pointers.push_back(const_cast<char*>(argument.c_str()));
  }
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A sanitizer's own crash handlers would be the action that the client
    // library passes a crash on to, ending the program by exit instead of
    // by its signal.
    setenv("ASAN_OPTIONS",
           "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:"
           "handle_sigill=0",
           1);
    if (keep_fd >= 0) {
      fcntl(keep_fd, F_SETFD, 0);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  EXPECT_EQ(HANDLE_EINTR(waitpid(pid, &status, 0)), pid);
  return status;
}

// The pending reports of the database at |path|.
std::vector<CrashReportDatabase::Report> PendingReports(
    const base::FilePath& path) {
  std::vector<CrashReportDatabase::Report> reports;
  std::unique_ptr<CrashReportDatabase> database =
      CrashReportDatabase::InitializeWithoutCreating(path);
  EXPECT_TRUE(database);
  if (database) {
    EXPECT_EQ(database->GetPendingReports(&reports),
              CrashReportDatabase::kNoError);
  }
  return reports;
}

// The minidump of |report|, read back; null when it cannot be read.
std::unique_ptr<ProcessSnapshotMinidump> ReadMinidump(
    const CrashReportDatabase::Report& report) {
  FileReader reader;
  if (!reader.Open(report.file_path)) {
    return nullptr;
  }
  auto snapshot = std::make_unique<ProcessSnapshotMinidump>();
  if (!snapshot->Initialize(&reader)) {
    return nullptr;
  }
  return snapshot;
}

struct EndToEndCase {
  const char* kind;
  int signo;  // 0: the application exits 0
  bool attachment;
};

// An application crashes (or asks for a dump and goes on); the handler it
// started leaves exactly one pending report whose minidump names the
// signal, and the application ends by that signal.
TEST(ClientEndToEnd, ApplicationCrashBecomesReport) {
  const EndToEndCase cases[] = {
      {"segv", SIGSEGV, true},
      {"abrt", SIGABRT, false},
      {"stack-overflow-thread", SIGSEGV, false},
      {"two-threads", SIGSEGV, false},
      {"dump-without-crash", 0, false},
  };
  for (const EndToEndCase& c : cases) {
    SCOPED_TRACE(c.kind);
    test::ScopedTempDir temp_dir;
    const base::FilePath database = temp_dir.path().Append("db");
    const base::FilePath attachment = temp_dir.path().Append("notes.txt");
    std::vector<std::string> argv = {ProgramPath("library_crash_client").value(),
                                     database.value(),
                                     c.kind};
    if (c.attachment) {
      ScopedFileHandle file(LoggingOpenFileForWrite(
          attachment, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));
      ASSERT_TRUE(file.is_valid());
      ASSERT_TRUE(LoggingWriteFile(file.get(), "notes", 5));
      argv.push_back(attachment.value());
    }

    const int status = WaitFor(StartProgram(argv));
    if (c.signo) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signo);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const std::vector<CrashReportDatabase::Report> reports =
        PendingReports(database);
    ASSERT_EQ(reports.size(), 1u);
    std::unique_ptr<ProcessSnapshotMinidump> minidump =
        ReadMinidump(reports[0]);
    ASSERT_TRUE(minidump);
    ASSERT_TRUE(minidump->Exception());
    EXPECT_EQ(minidump->Exception()->Exception(),
              static_cast<uint32_t>(c.signo ? c.signo
                                            : Signals::kSimulatedSigno));

    if (c.attachment) {
      std::unique_ptr<CrashReportDatabase> db =
          CrashReportDatabase::InitializeWithoutCreating(database);
      ASSERT_TRUE(db);
      std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
      ASSERT_EQ(db->GetReportForUploading(reports[0].uuid, &upload),
                CrashReportDatabase::kNoError);
      EXPECT_EQ(upload->GetAttachments().count("notes.txt"), 1u);
    }
  }
}

// A handler started with --monitor-self starts a second one from its own
// executable; a crash of the first handler then becomes a report of the
// handler itself, carrying its monitor-self annotations.
TEST(ClientEndToEnd, MonitorSelfReportsTheHandlersOwnCrash) {
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  ScopedFileHandle test_end;
  ScopedFileHandle handler_end;
  ASSERT_TRUE(
      UnixCredentialSocket::CreateCredentialSocketpair(&test_end, &handler_end));

  const pid_t handler = StartProgram(
      {ProgramPath("wrenfold_handler").value(),
       "--database=" + database.value(),
       "--no-periodic-tasks",
       "--monitor-self",
       "--monitor-self-annotation=who=first",
       "--initial-client-fd=" + std::to_string(handler_end.get())},
      handler_end.get());
  ASSERT_GT(handler, 0);
  handler_end.reset();

  // Once the handler answers, its start-up, the second handler included, is
  // over.
  ExceptionHandlerProtocol::ClientToServerMessage check;
  check.type = ExceptionHandlerProtocol::ClientToServerMessage::kTypeCheckCredentials;
  ASSERT_EQ(UnixCredentialSocket::SendMsg(test_end.get(), &check, sizeof(check)),
            0);
  ExceptionHandlerProtocol::ServerToClientMessage reply;
  ucred creds;
  ASSERT_TRUE(UnixCredentialSocket::RecvMsg(
      test_end.get(), &reply, sizeof(reply), &creds));
  EXPECT_EQ(creds.pid, handler);

  ASSERT_EQ(kill(handler, SIGSEGV), 0);
  const int status = WaitFor(handler);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::vector<CrashReportDatabase::Report> reports =
      PendingReports(database);
  ASSERT_EQ(reports.size(), 1u);
  std::unique_ptr<ProcessSnapshotMinidump> minidump = ReadMinidump(reports[0]);
  ASSERT_TRUE(minidump);
  EXPECT_EQ(minidump->ProcessID(), static_cast<ProcessID>(handler));
  ASSERT_TRUE(minidump->Exception());
  EXPECT_EQ(minidump->Exception()->Exception(), static_cast<uint32_t>(SIGSEGV));
  bool annotated = false;
  for (const ModuleSnapshot* module : minidump->Modules()) {
    const auto annotations = module->AnnotationsSimpleMap();
    const auto found = annotations.find("who");
    annotated |= found != annotations.end() && found->second == "first";
  }
  EXPECT_TRUE(annotated);
}

}  // namespace
}  // namespace wrenfold
