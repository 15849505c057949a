// Copyright 2026 The Wrenfold Authors
//
// The client library with the real handler program: applications that start
// the handler with WrenfoldClient::StartHandler() (or have it started at the
// crash) and crash, and a process that starts the handler for another one.
// Reports are read back from the database.

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/crash_report_database.h"
#include "util/test_support/child_process.h"
#include "database/test_support/database_test_util.h"
#include "snapshot/test_support/report_minidump.h"
#include "client/wrenfold_client.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "protocol/exception_information.h"
#include "util/linux/socket.h"
#include "util/posix/signals.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace {


// How long a program may take before the test gives up on it. Only a hang
// comes near this.
constexpr int kGenerousTimeoutSeconds = 60;

// Starts |argv| as a child, handing on |keep_fd| (or -1) and, when
// |stderr_path| is not empty, writing its standard error there; returns its
// process ID.
pid_t StartProgram(const std::vector<std::string>& argv,
                   int keep_fd = -1,
                   const std::string& stderr_path = std::string()) {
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
    if (!stderr_path.empty()) {
      const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT, 0600);
      if (err < 0 || dup2(err, STDERR_FILENO) < 0) {
        _exit(126);
      }
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

// The status (as from waitpid) of |pid|, which must end in good time.
int WaitFor(pid_t pid) {
  int status = 0;
  EXPECT_TRUE(test::WaitWithTimeout(pid, &status, kGenerousTimeoutSeconds));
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
      {"segv-handler-at-crash", SIGSEGV, true},
  };
  for (const EndToEndCase& c : cases) {
    SCOPED_TRACE(c.kind);
    test::ScopedTempDir temp_dir;
    const base::FilePath database = temp_dir.path().Append("db");
    const base::FilePath attachment = temp_dir.path().Append("notes.txt");
    std::vector<std::string> argv = {
        test::TestProgramPath("library_crash_client").value(),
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
        test::ReadReportMinidump(reports[0].file_path);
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

// User streams whose memory cannot be read (unmapped, running into an
// unmapped page, in the kernel's range) are left out; the report is still
// written, with the stream that could be read.
TEST(ClientEndToEnd, UnreadableUserStreamsAreLeftOut) {
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  const int status = WaitFor(StartProgram(
      {test::TestProgramPath("library_crash_client").value(), database.value(),
       "segv-with-user-streams"}));
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::vector<CrashReportDatabase::Report> reports =
      PendingReports(database);
  ASSERT_EQ(reports.size(), 1u);
  std::unique_ptr<ProcessSnapshotMinidump> minidump =
      test::ReadReportMinidump(reports[0].file_path);
  ASSERT_TRUE(minidump);
  std::map<uint32_t, std::string> user_streams;
  for (const MinidumpStream* stream : minidump->CustomMinidumpStreams()) {
    if (stream->stream_type() >= 0x40000001 &&
        stream->stream_type() <= 0x40000004) {
      user_streams[stream->stream_type()] =
          std::string(stream->data().begin(), stream->data().end());
    }
  }
  EXPECT_EQ(user_streams,
            (std::map<uint32_t, std::string>{
                {0x40000001, std::string("good user stream", 17)}}));
}

// A C program that uses only the C interface: its wrong calls are refused
// with their status codes (the program checks those itself), and its dump
// without a crash and its crash become two reports that carry the
// annotations set at each moment, the process annotations it started the
// handler with, and the attachment it named.
TEST(ClientEndToEnd, CProgramThroughTheCInterface) {
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  const base::FilePath attachment = temp_dir.path().Append("c.log");
  {
    ScopedFileHandle file(LoggingOpenFileForWrite(
        attachment, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));
    ASSERT_TRUE(file.is_valid());
    ASSERT_TRUE(LoggingWriteFile(file.get(), "log", 3));
  }

  const int status = WaitFor(StartProgram(
      {test::TestProgramPath("c_api_client").value(), database.value(),
       attachment.value()}));
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::vector<CrashReportDatabase::Report> reports = PendingReports(database);
  ASSERT_EQ(reports.size(), 2u);
  std::unique_ptr<CrashReportDatabase> db =
      CrashReportDatabase::InitializeWithoutCreating(database);
  ASSERT_TRUE(db);
  int crashes = 0;
  for (const CrashReportDatabase::Report& report : reports) {
    std::unique_ptr<ProcessSnapshotMinidump> minidump =
        test::ReadReportMinidump(report.file_path);
    ASSERT_TRUE(minidump);
    ASSERT_TRUE(minidump->Exception());
    const bool crash = minidump->Exception()->Exception() == SIGSEGV;
    crashes += crash;
    SCOPED_TRACE(crash ? "crash" : "dump without crash");

    EXPECT_EQ(minidump->AnnotationsSimpleMap().at("app"), "c_api_client");
    // The C interface keeps its annotations in the library's own module.
    std::map<std::string, std::string> library_annotations;
    for (const ModuleSnapshot* module : minidump->Modules()) {
      if (module->Name().find("libwrenfold.so") != std::string::npos) {
        library_annotations = module->AnnotationsSimpleMap();
      }
    }
    EXPECT_EQ(library_annotations,
              (std::map<std::string, std::string>{
                  {"stage", crash ? "crashing" : "before-dump"}}));

    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    ASSERT_EQ(db->GetReportForUploading(report.uuid, &upload),
              CrashReportDatabase::kNoError);
    EXPECT_EQ(upload->GetAttachments().count("c.log"), crash ? 1u : 0u);
  }
  EXPECT_EQ(crashes, 1);
}

// Sends |size| bytes with |count| copies of |fd| attached, as one message,
// bypassing the library's own limit on descriptors.
bool SendWithDescriptors(int sock, const void* data, size_t size, int fd,
                         int count) {
  iovec iov = {const_cast<void*>(data), size};
  std::vector<int> fds(count, fd);
  std::vector<char> control(CMSG_SPACE(sizeof(int) * count));
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(int) * count);
  memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * count);
  return sendmsg(sock, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Sends a credential check on |sock| and waits (at most a few seconds) for
// the handler's answer.
bool HandlerAnswers(int sock) {
  ExceptionHandlerProtocol::ClientToServerMessage check;
  check.type =
      ExceptionHandlerProtocol::ClientToServerMessage::kTypeCheckCredentials;
  if (UnixCredentialSocket::SendMsg(sock, &check, sizeof(check)) != 0) {
    return false;
  }
  pollfd poll_fd = {sock, POLLIN, 0};
  if (poll(&poll_fd, 1, 5000) != 1) {
    return false;
  }
  ExceptionHandlerProtocol::ServerToClientMessage reply;
  ucred creds;
  return UnixCredentialSocket::RecvMsg(sock, &reply, sizeof(reply), &creds) &&
         reply.type ==
             ExceptionHandlerProtocol::ServerToClientMessage::kTypeCredentials;
}

// Every process of an application holds the shared socket, so nothing one
// of them sends may end reporting for the others: malformed messages are
// skipped, and replies that nobody reads are dropped rather than waited
// for. After all of it, a crash of another process is still reported.
TEST(ClientEndToEnd, SharedSocketSurvivesBadMessagesAndUnreadReplies) {
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  ScopedFileHandle client_end;
  ScopedFileHandle handler_end;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&client_end,
                                                               &handler_end));
  const pid_t handler = StartProgram(
      {test::TestProgramPath("wrenfold_handler").value(),
       "--database=" + database.value(),
       "--no-periodic-tasks",
       "--shared-client-connection",
       "--initial-client-fd=" + std::to_string(handler_end.get())},
      handler_end.get());
  handler_end.reset();
  ASSERT_TRUE(HandlerAnswers(client_end.get()));

  ExceptionHandlerProtocol::ClientToServerMessage unknown;
  std::vector<char> big(8192, 'x');
  ScopedFileHandle null_file(open("/dev/null", O_RDONLY | O_CLOEXEC));
  struct BadMessage {
    const char* name;
    int type;                // for a whole message; -1000: raw bytes
    size_t size;             // raw bytes
    int descriptors;         // copies of one descriptor attached
  };
  const BadMessage bad_messages[] = {
      {"8 bytes", -1000, 8, 0},
      {"empty", -1000, 0, 0},
      {"8192 bytes", -1000, 8192, 0},
      {"type 99", 99, 0, 0},
      {"type -5", -5, 0, 0},
      {"eight descriptors", -1000, 8, 8},
  };
  for (const BadMessage& bad : bad_messages) {
    SCOPED_TRACE(bad.name);
    if (bad.type != -1000) {
      unknown.type =
          static_cast<ExceptionHandlerProtocol::ClientToServerMessage::Type>(
              bad.type);
      ASSERT_EQ(UnixCredentialSocket::SendMsg(
                    client_end.get(), &unknown, sizeof(unknown)),
                0);
    } else if (bad.descriptors == 0) {
      ASSERT_EQ(UnixCredentialSocket::SendMsg(
                    client_end.get(), big.data(), bad.size),
                0);
    } else {
      // More descriptors than a message may carry, in one message.
      ASSERT_TRUE(SendWithDescriptors(client_end.get(), big.data(), bad.size,
                                      null_file.get(), bad.descriptors));
    }
    EXPECT_TRUE(HandlerAnswers(client_end.get()));
  }

  // Credential checks whose replies nobody reads, until the socket is full
  // or there have been 300 of them.
  for (int i = 0; i < 300; ++i) {
    ExceptionHandlerProtocol::ClientToServerMessage check;
    check.type =
        ExceptionHandlerProtocol::ClientToServerMessage::kTypeCheckCredentials;
    if (UnixCredentialSocket::SendMsgWithTimeout(
            client_end.get(), &check, sizeof(check), 1000) != 0) {
      break;
    }
  }

  // Another process of the application crashes on the same socket.
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    for (int sig = 1; sig < NSIG; ++sig) {
      if (Signals::IsCrashSignal(sig)) {
        signal(sig, SIG_DFL);
      }
    }
    WrenfoldClient wrenfold_client;
    if (!wrenfold_client.SetHandlerSocket(dup(client_end.get()), handler)) {
      _exit(3);
    }
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
    _exit(4);
  }
  const int status = WaitFor(client);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(PendingReports(database).size(), 1u);

  // The handler is still there, and ends once the socket is closed.
  EXPECT_EQ(kill(handler, 0), 0);
  client_end.reset();
  const int handler_status = WaitFor(handler);
  EXPECT_TRUE(WIFEXITED(handler_status));
}

// A sender of another user asks for a dump and then executes a set-user-ID
// root program before the (busy) handler gets to the request. The handler
// attaches, sees that the process no longer runs as the sender, and lets go
// before reading anything: one line, no report.
TEST(ClientEndToEnd, SenderThatBecameRootIsNotRead) {
  constexpr uid_t kSender = 12345;
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  const base::FilePath log = temp_dir.path().Append("handler.log");
  // A set-user-ID root copy of sleep, where the sender may run it.
  char programs[] = "/tmp/wrenfold_setuid.XXXXXX";
  ASSERT_TRUE(mkdtemp(programs));
  ASSERT_EQ(chmod(programs, 0755), 0);
  const std::string sleeper = std::string(programs) + "/sleep";
  ASSERT_EQ(system(("cp /bin/sleep " + sleeper).c_str()), 0);
  ASSERT_EQ(chmod(sleeper.c_str(), 04755), 0);

  ScopedFileHandle client_end;
  ScopedFileHandle handler_end;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&client_end,
                                                               &handler_end));
  const pid_t handler = StartProgram(
      {test::TestProgramPath("wrenfold_handler").value(),
       "--database=" + database.value(), "--no-periodic-tasks",
       "--shared-client-connection",
       "--initial-client-fd=" + std::to_string(handler_end.get())},
      handler_end.get(), log.value());
  handler_end.reset();
  ASSERT_TRUE(HandlerAnswers(client_end.get()));
  // Busy: the request waits in the socket until the handler goes on.
  ASSERT_EQ(kill(handler, SIGSTOP), 0);

  const pid_t sender = fork();
  ASSERT_GE(sender, 0);
  if (sender == 0) {
    if (setresgid(kSender, kSender, kSender) != 0 ||
        setresuid(kSender, kSender, kSender) != 0) {
      _exit(3);
    }
    ExceptionHandlerProtocol::ClientToServerMessage request;
    request.type =
        ExceptionHandlerProtocol::ClientToServerMessage::kTypeCrashDumpRequest;
    ExceptionInformation exception = {};
    request.client_info.exception_information_address =
        reinterpret_cast<VMAddress>(&exception);
    if (UnixCredentialSocket::SendMsg(client_end.get(), &request,
                                      sizeof(request)) != 0) {
      _exit(4);
    }
    execl(sleeper.c_str(), sleeper.c_str(), "30", nullptr);
    _exit(5);
  }
  // Until the sender runs the set-user-ID program.
  bool root = false;
  for (int i = 0; i < 500 && !root; ++i) {
    std::string status;
    if (LoggingReadEntireFile(
            base::FilePath("/proc/" + std::to_string(sender) + "/status"),
            &status)) {
      root = status.find("\nUid:\t12345\t0\t0\t") != std::string::npos;
    }
    if (!root)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(root) << "the sender never became root";
  ASSERT_EQ(kill(handler, SIGCONT), 0);

  // The handler has dealt with the request once it answers again.
  EXPECT_TRUE(HandlerAnswers(client_end.get()));
  kill(sender, SIGKILL);
  waitpid(sender, nullptr, 0);
  client_end.reset();
  const int handler_status = WaitFor(handler);
  EXPECT_TRUE(WIFEXITED(handler_status));
  system(("rm -rf " + std::string(programs)).c_str());

  EXPECT_THAT(PendingReports(database), testing::IsEmpty());
  std::string handler_log;
  ASSERT_TRUE(LoggingReadEntireFile(log, &handler_log));
  EXPECT_THAT(handler_log,
              testing::HasSubstr("no longer runs as the user that asked"));
  EXPECT_THAT(handler_log, testing::Not(testing::HasSubstr("exception info")));
}

// A request whose exception information address is not readable is refused
// with one log line, and answered as failed.
TEST(ClientEndToEnd, BadExceptionAddressIsOneLine) {
  test::ScopedTempDir temp_dir;
  const base::FilePath log = temp_dir.path().Append("handler.log");
  ScopedFileHandle client_end;
  ScopedFileHandle handler_end;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&client_end,
                                                               &handler_end));
  const pid_t handler = StartProgram(
      {test::TestProgramPath("wrenfold_handler").value(),
       "--database=" + temp_dir.path().Append("db").value(),
       "--no-periodic-tasks",
       "--initial-client-fd=" + std::to_string(handler_end.get())},
      handler_end.get(), log.value());
  handler_end.reset();

  const pid_t sender = fork();
  ASSERT_GE(sender, 0);
  if (sender == 0) {
    ExceptionHandlerProtocol::ClientToServerMessage request;
    request.type =
        ExceptionHandlerProtocol::ClientToServerMessage::kTypeCrashDumpRequest;
    request.client_info.exception_information_address = 0x10;
    ExceptionHandlerProtocol::ServerToClientMessage reply = {};
    if (UnixCredentialSocket::SendMsg(client_end.get(), &request,
                                      sizeof(request)) != 0 ||
        read(client_end.get(), &reply, sizeof(reply)) != sizeof(reply)) {
      _exit(100);
    }
    _exit(static_cast<int>(reply.type));
  }
  const int sender_status = WaitFor(sender);
  ASSERT_TRUE(WIFEXITED(sender_status));
  EXPECT_EQ(WEXITSTATUS(sender_status),
            ExceptionHandlerProtocol::ServerToClientMessage::kTypeCrashDumpFailed);
  client_end.reset();
  WaitFor(handler);

  std::string handler_log;
  ASSERT_TRUE(LoggingReadEntireFile(log, &handler_log));
  EXPECT_EQ(std::count(handler_log.begin(), handler_log.end(), '\n'), 1)
      << handler_log;
  EXPECT_THAT(handler_log, testing::HasSubstr("Couldn't read exception info"));
}

// The handler is killed (SIGKILL) at several moments of capturing a client
// with many threads. Whatever the moment, the client is never left stopped:
// it ends by its own signal. No half report is listed, and a fresh handler
// serves the next crash.
TEST(ClientEndToEnd, KilledHandlerNeverLeavesTheClientStopped) {
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  // Made here: on a loaded machine every handler below may be killed before
  // it has opened the database, and the listing must still find one.
  ASSERT_TRUE(CrashReportDatabase::Initialize(database));
  const std::string client_program =
      test::TestProgramPath("crashing_client").value();
  auto run_client = [&](int kill_after_ms) {
    SCOPED_TRACE(kill_after_ms);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t client = fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
      dup2(out[1], STDOUT_FILENO);
      execl(client_program.c_str(), client_program.c_str(),
            ("--database=" + database.value()).c_str(), "--idle-threads=300",
            "segv", nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    ASSERT_TRUE(lines);
    pid_t handler = -1;
    pid_t crashing = -1;
    char line[64];
    while (fgets(line, sizeof(line), lines)) {
      sscanf(line, "handler %d", &handler);
      if (sscanf(line, "crash %d", &crashing) == 1)
        break;
    }
    ASSERT_GT(handler, 0);
    ASSERT_GT(crashing, 0);
    if (kill_after_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
      kill(handler, SIGKILL);
    }
    int status = 0;
    if (!test::WaitOrKill(client, &status, 30)) {
      fclose(lines);
      FAIL() << "the client stayed stopped";
    }
    fclose(lines);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  };
  for (int kill_after_ms : {0, 1, 2, 3, 5, 8, 10, 15, 20, 30, 40, 60, 80}) {
    run_client(kill_after_ms);
  }
  // Whatever was listed is whole.
  const std::vector<CrashReportDatabase::Report> killed =
      PendingReports(database);
  for (const CrashReportDatabase::Report& report : killed)
    EXPECT_TRUE(test::ReadReportMinidump(report.file_path));

  run_client(-1);
  EXPECT_EQ(PendingReports(database).size(), killed.size() + 1);
}

// A library injected with LD_PRELOAD starts a handler from its constructor.
// The handler inherits the environment and loads the library too, but a
// handler starts no handler: one start in all, from the application.
TEST(ClientEndToEnd, PreloadedLibraryStartsOneHandler) {
  test::ScopedTempDir temp_dir;
  const base::FilePath log = temp_dir.path().Append("starts");
  const base::FilePath database = temp_dir.path().Append("db");
  const pid_t application = fork();
  ASSERT_GE(application, 0);
  if (application == 0) {
    setenv("WRENFOLD_TEST_PRELOAD_LOG", log.value().c_str(), 1);
    setenv("WRENFOLD_TEST_PRELOAD_DATABASE", database.value().c_str(), 1);
    setenv("WRENFOLD_TEST_PRELOAD_HANDLER",
           test::TestProgramPath("wrenfold_handler").value().c_str(), 1);
    // Under the sanitizers their run-time must be the first library of
    // every process, so it is preloaded ahead of the injected one.
    std::string preload;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          const std::string name = info->dlpi_name ? info->dlpi_name : "";
          if (name.find("libasan.so") != std::string::npos ||
              name.find("libubsan.so") != std::string::npos) {
            *static_cast<std::string*>(data) += name + " ";
          }
          return 0;
        },
        &preload);
    preload += test::TestProgramPath("libpreload_starter.so").value();
    setenv("LD_PRELOAD", preload.c_str(), 1);
    // Any program of ours will do; without arguments this one just exits.
    const std::string program = test::TestProgramPath("c_api_client").value();
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  const int status = WaitFor(application);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);

  // Waits until both the application and its handler have written their
  // lines and ended (the handler ends once its application has); a handler
  // that started handlers would have added lines by then.
  std::string contents;
  std::vector<std::pair<pid_t, int>> starts;
  for (int attempt = 0; attempt < 100; ++attempt) {
    starts.clear();
    ASSERT_TRUE(LoggingReadEntireFile(log, &contents));
    std::istringstream lines(contents);
    pid_t pid;
    int started;
    bool running = false;
    while (lines >> pid >> started) {
      starts.emplace_back(pid, started);
      running |= kill(pid, 0) == 0;
    }
    // The handler writes its line when it starts, which may be after its
    // application has ended.
    if (!running && starts.size() >= 2) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The application's line and the handler's, in either order.
  ASSERT_EQ(starts.size(), 2u) << contents;
  std::sort(starts.begin(), starts.end(),
            [application](const auto& a, const auto&) {
              return a.first == application;
            });
  EXPECT_EQ(starts[0], std::make_pair(application, 1)) << contents;
  EXPECT_NE(starts[1].first, application);
  EXPECT_EQ(starts[1].second, 0) << "the handler started a handler";
}

// Keeps this process the reaper of its orphaned descendants while it lives,
// so that a handler started detached can be waited for.
class ScopedChildSubreaper {
 public:
  ScopedChildSubreaper() { EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  ScopedChildSubreaper(const ScopedChildSubreaper&) = delete;
  ScopedChildSubreaper& operator=(const ScopedChildSubreaper&) = delete;
  ~ScopedChildSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// One process starts the handler for another with
// WrenfoldClient::StartHandlerForClient(): the handler serves the socket it
// was given, the crash of the client at the other end becomes one pending
// report of that client, and the handler ends once its client is gone.
TEST(ClientEndToEnd, HandlerStartedForAnotherProcess) {
  test::ScopedTempDir temp_dir;
  const base::FilePath database = temp_dir.path().Append("db");
  ScopedFileHandle client_end;
  ScopedFileHandle handler_end;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&client_end,
                                                               &handler_end));

  ScopedChildSubreaper subreaper;
  ASSERT_TRUE(WrenfoldClient::StartHandlerForClient(
      test::TestProgramPath("wrenfold_handler").value(),
      database.value(),
      "",
      "",
      "",
      {{"app", "crashing_client"}},
      {"--no-periodic-tasks"},
      handler_end.get()));
  handler_end.reset();

  // The handler answers once it serves the socket; the answer names it.
  ExceptionHandlerProtocol::ClientToServerMessage check;
  check.type =
      ExceptionHandlerProtocol::ClientToServerMessage::kTypeCheckCredentials;
  ASSERT_EQ(
      UnixCredentialSocket::SendMsg(client_end.get(), &check, sizeof(check)),
      0);
  ExceptionHandlerProtocol::ServerToClientMessage reply;
  ucred creds;
  ASSERT_TRUE(UnixCredentialSocket::RecvMsg(
      client_end.get(), &reply, sizeof(reply), &creds));
  ASSERT_EQ(reply.type,
            ExceptionHandlerProtocol::ServerToClientMessage::kTypeCredentials);
  const pid_t handler = creds.pid;
  ASSERT_GT(handler, 0);

  const pid_t client = StartProgram(
      {test::TestProgramPath("crashing_client").value(),
       "--client-fd=" + std::to_string(client_end.get()),
       "segv"},
      client_end.get());
  ASSERT_GT(client, 0);
  const int status = WaitFor(client);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  client_end.reset();
  const int handler_status = WaitFor(handler);
  ASSERT_TRUE(WIFEXITED(handler_status)) << handler_status;
  EXPECT_EQ(WEXITSTATUS(handler_status), 0);

  const std::vector<CrashReportDatabase::Report> reports =
      PendingReports(database);
  ASSERT_EQ(reports.size(), 1u);
  std::unique_ptr<ProcessSnapshotMinidump> minidump =
      test::ReadReportMinidump(reports[0].file_path);
  ASSERT_TRUE(minidump);
  EXPECT_EQ(minidump->ProcessID(), static_cast<ProcessID>(client));
  ASSERT_TRUE(minidump->Exception());
  EXPECT_EQ(minidump->Exception()->Exception(), static_cast<uint32_t>(SIGSEGV));
}

}  // namespace
}  // namespace wrenfold
