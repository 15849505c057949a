// Copyright 2026 The Wrenfold Authors
//
// The handler executable and real crashing clients (test/crashing_client.cc):
// each crash must become exactly one finished report that reads back with the
// right exception, and the client must still end by its own signal.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/posix/eintr_wrapper.h"
#include "database/crash_report_database.h"
#include "database/settings.h"
#include "util/test_support/child_process.h"
#include "database/test_support/database_test_util.h"
#include "snapshot/test_support/report_minidump.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/thread_snapshot.h"
#include "handler/test_support/sanitized_client.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "util/linux/socket.h"
#include "util/test_support/collection_server.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using ClientToServerMessage = ExceptionHandlerProtocol::ClientToServerMessage;
using ServerToClientMessage = ExceptionHandlerProtocol::ServerToClientMessage;

// How long a program may take before the test gives up on it. Only a hang
// comes near this; it keeps a broken handler from stalling the whole run.
constexpr int kGenerousTimeoutSeconds = 60;

// A finished program and everything it (and any program it started that
// kept its output streams) wrote.
struct ProgramRun {
  pid_t pid = -1;
  int status = -1;  // as from waitpid
  std::string out;
  std::string err;
  pid_t handler_pid = -1;  // from the client's "handler PID" line
  pid_t crash_tid = -1;    // from the client's "crash TID" line
};

// Runs |argv| with its output streams collected until they close, then
// reaps it. |inherited_fd| (if not -1) stays open in the program.
// |while_running| (if set) is called with the program's process ID once it
// has been started.
ProgramRun RunProgram(
    const std::vector<std::string>& argv,
    int inherited_fd = -1,
    const std::function<void(pid_t)>& while_running = nullptr) {
  ProgramRun run;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return run;
  }
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& word : words)
    args.push_back(word.data());
  args.push_back(nullptr);

  run.pid = fork();
  if (run.pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    if (inherited_fd >= 0)
      fcntl(inherited_fd, F_SETFD, 0);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (while_running)
    while_running(run.pid);

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  const time_t deadline = time(nullptr) + kGenerousTimeoutSeconds;
  while (open_count > 0 && time(nullptr) < deadline) {
    if (HANDLE_EINTR(poll(fds, 2, 1000)) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents)
        continue;
      char buffer[4096];
      const ssize_t got = HANDLE_EINTR(read(fds[i].fd, buffer, sizeof(buffer)));
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0)
      close(fd.fd);
  }
  EXPECT_EQ(open_count, 0) << "output still open after the time-out";
  if (!WaitOrKill(run.pid, &run.status, kGenerousTimeoutSeconds))
    ADD_FAILURE() << "program did not end";

  std::istringstream lines(run.out);
  std::string word;
  long value;
  while (lines >> word >> value) {
    if (word == "handler")
      run.handler_pid = static_cast<pid_t>(value);
    else if (word == "crash")
      run.crash_tid = static_cast<pid_t>(value);
  }
  return run;
}

size_t CountOccurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The files of a report state directory.
std::vector<std::string> FilesIn(const base::FilePath& db, const char* state) {
  return ListDirectory(db.Append(state));
}

bool AnyLockFile(const base::FilePath& db) {
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(db.value())) {
    if (entry.path().extension() == ".lock")
      return true;
  }
  return false;
}

// The handlers that crashing clients start outlive them; this process adopts
// them so that it can see how they end.
class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    db_ = dir_.path().Append("db");
  }
  void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // Runs the crashing client with a handler of its own.
  ProgramRun Crash(const std::string& kind,
            const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {TestProgramPath("crashing_client").value(),
                                     "--database=" + db_.value()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(kind);
    return RunProgram(argv);
  }

  // The exit status of the handler that |run|'s client started.
  int HandlerExitStatus(const ProgramRun& run) {
    int status;
    if (run.handler_pid <= 0 ||
        !WaitWithTimeout(run.handler_pid, &status, kGenerousTimeoutSeconds)) {
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The UUIDs of the pending reports, after checking that every one is
  // complete (minidump and metadata) and nothing is half-written or locked.
  std::vector<std::string> PendingReports() {
    EXPECT_THAT(FilesIn(db_, "new"), IsEmpty());
    EXPECT_FALSE(AnyLockFile(db_));
    std::vector<std::string> uuids;
    for (const std::string& name : FilesIn(db_, "pending")) {
      const base::FilePath path(name);
      if (path.FinalExtension() == ".dmp") {
        const std::string uuid = path.RemoveFinalExtension().value();
        EXPECT_TRUE(PathExists(db_.Append("pending").Append(uuid + ".meta")))
            << uuid;
        uuids.push_back(uuid);
      }
    }
    auto database = CrashReportDatabase::InitializeWithoutCreating(db_);
    EXPECT_TRUE(database);
    if (database) {
      EXPECT_EQ(PendingReportUUIDs(database.get()).size(), uuids.size());
    }
    return uuids;
  }

  base::FilePath MinidumpPath(const std::string& uuid) const {
    return db_.Append("pending").Append(uuid + ".dmp");
  }

  // Two independent readers of the report: wrenfold_dump must name |tid| as
  // the crashing thread, and LLDB (when installed) must stop that same
  // thread by |signal_name| with |function| of the client among the first
  // |frames| frames of its backtrace.
  void ExpectReadersAgree(const std::string& uuid,
                          pid_t tid,
                          const char* signal_name,
                          const char* function,
                          int frames) {
    const std::string dump = MinidumpPath(uuid).value();
    std::string text;
    ASSERT_TRUE(RunAndCapture(
        TestProgramPath("wrenfold_dump").value() + " '" + dump + "'",
        &text));
    EXPECT_THAT(text, HasSubstr("crashing thread " + std::to_string(tid) +
                                "\n"));

    if (!LldbAvailable())
      return;  // the README's test command installs it
    const std::string lldb = RunLldbOnMinidump(
        dump, {"thread list", "bt " + std::to_string(frames)});
    SCOPED_TRACE(lldb);
    // In "thread list", one thread stopped by the signal.
    std::vector<std::string> stopped;
    for (const std::string& line : LinesWith(lldb, ": tid = ")) {
      if (line.find(std::string("stop reason = signal ") + signal_name) !=
          std::string::npos)
        stopped.push_back(line);
    }
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_THAT(stopped[0], HasSubstr(": tid = " + std::to_string(tid) + ","));
    bool named = false;
    for (const std::string& frame : LinesWith(lldb, "frame #")) {
      named |= frame.find(std::string("crashing_client`") + function) !=
                   std::string::npos ||
               frame.find(std::string("crashing_client`(anonymous "
                                      "namespace)::") +
                          function) != std::string::npos;
    }
    EXPECT_TRUE(named) << function;
  }

  // Reads the report's minidump back and checks that it describes |signo|
  // on |tid| of |pid|, with that thread in the thread list.
  void ExpectMinidump(const std::string& uuid,
                      pid_t pid,
                      pid_t tid,
                      int signo,
                      bool in_executable) {
    const std::unique_ptr<ProcessSnapshotMinidump> snapshot =
        ReadReportMinidump(MinidumpPath(uuid));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->ProcessID(), pid);
    UUID report_id;
    snapshot->ReportID(&report_id);
    EXPECT_EQ(report_id.ToString(), uuid);

    const ExceptionSnapshot* exception = snapshot->Exception();
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->Exception(), static_cast<uint32_t>(signo));
    EXPECT_EQ(exception->ThreadID(), static_cast<uint64_t>(tid));

    // The crashing thread with its stack, which a debugger unwinds through
    // (for an overflow, the stack above the pointer that ran off its end).
    bool thread_found = false;
    for (const ThreadSnapshot* thread : snapshot->Threads()) {
      if (thread->ThreadID() != static_cast<uint64_t>(tid))
        continue;
      thread_found = true;
      ASSERT_TRUE(thread->Stack());
      EXPECT_GT(thread->Stack()->Size(), 0u);
    }
    EXPECT_TRUE(thread_found) << "crashing thread " << tid;

    // A fault happens in the client's own code; abort() raises in libc.
    const uint64_t ip = exception->Context()->InstructionPointer();
    const std::vector<const ModuleSnapshot*> modules = snapshot->Modules();
    ASSERT_FALSE(modules.empty());
    const ModuleSnapshot* executable = modules[0];
    EXPECT_THAT(executable->Name(), HasSubstr("crashing_client"));
    const bool ip_in_executable =
        ip >= executable->Address() &&
        ip - executable->Address() < executable->Size();
    EXPECT_EQ(ip_in_executable, in_executable) << std::hex << ip;
  }

  ScopedTempDir dir_;
  base::FilePath db_;
};

// Every crash kind, on the main thread, from a client with a dedicated
// socket: one finished report, the answer "complete", and the client ends
// by its original signal; the handler ends with status 0 once its only
// client is gone.
TEST_F(CrashTest, EachCrashKindGivesOneReport) {
  struct Case {
    const char* kind;
    int signo;
    bool in_executable;
    const char* signal_name;
    const char* function;  // the client's function that crashes
    int frames;            // of LLDB's backtrace, to find it in
  };
  // LLDB 14 itself crashes unwinding thousands of recursive frames (it
  // follows the argument's entry value from caller to caller), so the
  // overflow's backtrace is asked for its first frame only.
  const Case cases[] = {
      {"segv", SIGSEGV, true, "SIGSEGV", "CrashBySegv", 8},
      {"abrt", SIGABRT, false, "SIGABRT", "CrashByAbort", 8},
      {"fpe", SIGFPE, true, "SIGFPE", "CrashByFpe", 8},
      {"ill", SIGILL, true, "SIGILL", "CrashByIll", 8},
      {"bus", SIGBUS, true, "SIGBUS", "CrashByBus", 8},
      {"stack-overflow", SIGSEGV, true, "SIGSEGV", "Recurse", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    db_ = dir_.path().Append(c.kind);
    const ProgramRun run = Crash(c.kind);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status << "\n" << run.err;
    EXPECT_EQ(WTERMSIG(run.status), c.signo);
    EXPECT_THAT(run.err, HasSubstr("reply 3\n"));  // kTypeCrashDumpComplete
    EXPECT_EQ(HandlerExitStatus(run), 0);
    EXPECT_EQ(run.crash_tid, run.pid);

    const std::vector<std::string> reports = PendingReports();
    ASSERT_EQ(reports.size(), 1u) << run.err;
    ExpectMinidump(reports[0], run.pid, run.crash_tid, c.signo,
                   c.in_executable);
    ExpectReadersAgree(reports[0], run.crash_tid, c.signal_name, c.function,
                       c.frames);
  }
}

// A crash on a second thread is attributed to that thread, not the main one.
TEST_F(CrashTest, CrashOnAnotherThread) {
  const ProgramRun run = Crash("segv", {"--thread"});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  EXPECT_NE(run.crash_tid, run.pid);
  EXPECT_EQ(HandlerExitStatus(run), 0);
  const std::vector<std::string> reports = PendingReports();
  ASSERT_EQ(reports.size(), 1u) << run.err;
  ExpectMinidump(reports[0], run.pid, run.crash_tid, SIGSEGV, true);
}

// Clients whose other threads run while the crash is captured: threads that
// spin, and threads that keep starting and ending threads. Every thread the
// handler stopped is in the report with its registers and stack, LLDB lists
// the same threads, and the handler ends as usual (a hang fails the run).
TEST_F(CrashTest, RunningThreadsAreAllCaptured) {
  struct Case {
    const char* option;
    size_t at_least;  // threads that must be in the report, with the main one
    bool exact;       // and no others (no thread ends meanwhile)
  };
  const Case cases[] = {
      {"--busy-threads=100", 101, true},
      {"--busy-threads=1000", 1001, true},
      {"--churning-threads=8", 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    db_ = dir_.path().Append(std::string("db") + c.option);
    const ProgramRun run = Crash("segv", {c.option});
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status << "\n" << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_EQ(HandlerExitStatus(run), 0);
    const std::vector<std::string> reports = PendingReports();
    ASSERT_EQ(reports.size(), 1u) << run.err;
    ExpectMinidump(reports[0], run.pid, run.crash_tid, SIGSEGV, true);

    const std::unique_ptr<ProcessSnapshotMinidump> snapshot =
        ReadReportMinidump(MinidumpPath(reports[0]));
    ASSERT_TRUE(snapshot);
    const std::vector<const ThreadSnapshot*> threads = snapshot->Threads();
    if (c.exact) {
      EXPECT_EQ(threads.size(), c.at_least);
    } else {
      EXPECT_GE(threads.size(), c.at_least);
    }
    ASSERT_FALSE(threads.empty());
    EXPECT_EQ(threads[0]->ThreadID(), static_cast<uint64_t>(run.pid));
    std::vector<uint64_t> ids;
    for (const ThreadSnapshot* thread : threads) {
      ids.push_back(thread->ThreadID());
      ASSERT_TRUE(thread->Context()) << thread->ThreadID();
      EXPECT_NE(thread->Context()->StackPointer(), 0u) << thread->ThreadID();
      ASSERT_TRUE(thread->Stack()) << thread->ThreadID();
      EXPECT_GT(thread->Stack()->Size(), 0u) << thread->ThreadID();
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

    if (!LldbAvailable())
      continue;  // the README's test command installs it
    const std::string lldb = RunLldbOnMinidump(
        MinidumpPath(reports[0]).value(), {"thread list"});
    EXPECT_EQ(LinesWith(lldb, ": tid = ").size(), threads.size());
  }
}

// Attachment files named on the handler's command line are copied into the
// report under their base names; what is not a regular file reached without
// a symbolic link is skipped with a log line, and the report stands.
TEST_F(CrashTest, AttachmentsFromTheCommandLine) {
  const base::FilePath files = dir_.path().Append("files");
  ASSERT_EQ(mkdir(files.value().c_str(), 0700), 0);
  const base::FilePath log = files.Append("app.log");
  WriteFileBytes(log, "log line 1\nlog line 2\n");
  const base::FilePath link = files.Append("link.log");
  ASSERT_EQ(symlink(log.value().c_str(), link.value().c_str()), 0);
  const base::FilePath fifo = files.Append("fifo");
  ASSERT_EQ(mkfifo(fifo.value().c_str(), 0600), 0);
  const base::FilePath missing = files.Append("missing.log");

  const ProgramRun run = Crash(
      "segv",
      {"--handler-arg=--attachment=" + log.value(),
       "--handler-arg=--attachment=" + link.value(),
       "--handler-arg=--attachment=" + fifo.value(),
       "--handler-arg=--attachment=" + missing.value(),
       "--handler-arg=--attachment=" + files.value()});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  EXPECT_EQ(HandlerExitStatus(run), 0);
  const std::vector<std::string> reports = PendingReports();
  ASSERT_EQ(reports.size(), 1u) << run.err;

  const base::FilePath attachments =
      db_.Append("attachments").Append(reports[0]);
  EXPECT_THAT(ListDirectory(attachments), testing::ElementsAre("app.log"));
  EXPECT_EQ(ReadFileBytes(attachments.Append("app.log")),
            "log line 1\nlog line 2\n");
  EXPECT_THAT(run.err, HasSubstr("attachment " + link.value() +
                                 " couldn't be opened, skipping"));
  EXPECT_THAT(run.err, HasSubstr("attachment " + missing.value() +
                                 " couldn't be opened, skipping"));
  EXPECT_THAT(run.err, HasSubstr("attachment " + fifo.value() +
                                 " is not a regular file, skipping"));
  EXPECT_THAT(run.err, HasSubstr("attachment " + files.value() +
                                 " is not a regular file, skipping"));
}

// Trace-parent mode: the client starts the handler on itself at the crash;
// the handler writes one report of its parent and ends with status 0.
TEST_F(CrashTest, TraceParent) {
  const ProgramRun run = Crash("segv", {"--trace-parent"});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  EXPECT_THAT(run.err, HasSubstr("handler status 0\n"));
  const std::vector<std::string> reports = PendingReports();
  ASSERT_EQ(reports.size(), 1u) << run.err;
  ExpectMinidump(reports[0], run.pid, run.crash_tid, SIGSEGV, true);
}

// Trace-parent mode whose parent is gone before the handler starts: the
// handler has been adopted and must not dump its new parent. A private PID
// namespace makes this process its init, so that the orphaned handler can be
// waited for and sees parent 1.
TEST_F(CrashTest, TraceParentWhoseParentIsGone) {
  const base::FilePath log = dir_.path().Append("handler.log");
  const std::string handler = TestProgramPath("wrenfold_handler").value();
  const std::string database = "--database=" + db_.value();
  const pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (unshare(CLONE_NEWPID) != 0)
      _exit(100);
    const pid_t init = fork();
    if (init == 0) {
      // This process is 1 in the namespace and adopts the handler.
      const pid_t middle = fork();
      if (middle == 0) {
        const pid_t parent = getpid();
        if (fork() == 0) {
          while (getppid() == parent)
            usleep(1000);
          const int fd = open(log.value().c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          dup2(fd, STDERR_FILENO);
          execl(handler.c_str(), handler.c_str(), database.c_str(),
                "--trace-parent-with-exception=0x1000",
                static_cast<char*>(nullptr));
          _exit(127);
        }
        _exit(0);
      }
      int handler_status = -1;
      int status;
      pid_t pid;
      while ((pid = wait(&status)) > 0) {
        if (pid != middle)
          handler_status = status;
      }
      _exit(WIFEXITED(handler_status) ? WEXITSTATUS(handler_status) : 101);
    }
    int status;
    if (init < 0 || waitpid(init, &status, 0) != init || !WIFEXITED(status))
      _exit(102);
    _exit(WEXITSTATUS(status));
  }
  int status;
  ASSERT_TRUE(WaitWithTimeout(outer, &status, kGenerousTimeoutSeconds));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(ReadFileBytes(log), HasSubstr("has gone away, not dumping"));
  EXPECT_THAT(FilesIn(db_, "pending"), IsEmpty());
  EXPECT_THAT(FilesIn(db_, "new"), IsEmpty());
}

// Asks for the handler's credentials on |sock| and reads answers up to them,
// which come after every answer to earlier requests. Returns the crash dump
// answers read on the way; |answered_by| (if not null) receives the process
// ID of the credentials.
std::vector<int> DrainAnswers(int sock, pid_t* answered_by = nullptr) {
  ClientToServerMessage check;
  check.type = ClientToServerMessage::kTypeCheckCredentials;
  std::vector<int> answers;
  if (UnixCredentialSocket::SendMsg(sock, &check, sizeof(check)) != 0) {
    ADD_FAILURE() << "send";
    return answers;
  }
  while (true) {
    ServerToClientMessage reply;
    ucred creds;
    if (!UnixCredentialSocket::RecvMsg(sock, &reply, sizeof(reply), &creds)) {
      ADD_FAILURE() << "recv";
      return answers;
    }
    if (reply.type == ServerToClientMessage::kTypeCredentials) {
      if (answered_by)
        *answered_by = creds.pid;
      return answers;
    }
    answers.push_back(reply.type);
  }
}

// Whether |pid| is stopped under |tracer|.
bool StoppedUnder(pid_t pid, pid_t tracer) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool stopped = false;
  pid_t traced_by = -1;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0)
      stopped = line.find("(tracing stop)") != std::string::npos;
    else if (line.rfind("TracerPid:", 0) == 0)
      traced_by = atoi(line.c_str() + 10);
  }
  return stopped && traced_by == tracer;
}

// A client killed while the handler dumps it: no report is left of it, its
// parent can reap it, and the handler goes on to serve the next client on
// the same socket. Killing at the right moment is a race with the capture,
// so clients are crashed until one is caught mid-capture; their blocked
// threads make each capture last long enough to be caught.
TEST_F(CrashTest, ClientKilledWhileBeingDumped) {
  constexpr int kMaxAttempts = 30;
  ScopedFileHandle client_end;
  ScopedFileHandle handler_end;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&client_end,
                                                               &handler_end));
  const base::FilePath log = dir_.path().Append("handler.log");
  const std::string handler = TestProgramPath("wrenfold_handler").value();
  const pid_t handler_pid = fork();
  ASSERT_GE(handler_pid, 0);
  if (handler_pid == 0) {
    const int fd = open(log.value().c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    fcntl(handler_end.get(), F_SETFD, 0);
    const std::string database = "--database=" + db_.value();
    const std::string fd_arg =
        "--initial-client-fd=" + std::to_string(handler_end.get());
    execl(handler.c_str(), handler.c_str(), database.c_str(), fd_arg.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  handler_end.reset();

  const std::string client = TestProgramPath("crashing_client").value();
  const std::string fd_arg = "--client-fd=" + std::to_string(client_end.get());
  size_t completed = 0;
  bool caught = false;
  for (int attempt = 0; attempt < kMaxAttempts && !caught; ++attempt) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      fcntl(client_end.get(), F_SETFD, 0);
      execl(client.c_str(), client.c_str(), fd_arg.c_str(),
            "--idle-threads=100", "segv", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Kill it once the handler has it stopped, unless it ends first.
    int status;
    bool killed = false;
    while (HANDLE_EINTR(waitpid(pid, &status, WNOHANG)) == 0) {
      if (StoppedUnder(pid, handler_pid)) {
        kill(pid, SIGKILL);
        killed = true;
        break;
      }
      sched_yield();
    }
    if (killed) {
      ASSERT_TRUE(WaitWithTimeout(pid, &status, kGenerousTimeoutSeconds))
          << "the killed client cannot be reaped while the handler lives";
    }
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::vector<int> answers = DrainAnswers(client_end.get());
    if (WTERMSIG(status) == SIGSEGV) {
      // Not caught: the client read its answer and ended by its signal.
      EXPECT_THAT(answers, IsEmpty());
      ++completed;
      continue;
    }
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    // The answer to the killed client's request is still queued, unless the
    // capture had finished before the kill arrived.
    ASSERT_LE(answers.size(), 1u);
    if (answers.empty() ||
        answers[0] == ServerToClientMessage::kTypeCrashDumpComplete) {
      ++completed;
    } else {
      EXPECT_EQ(answers[0], ServerToClientMessage::kTypeCrashDumpFailed);
      caught = true;
    }
  }
  ASSERT_TRUE(caught) << "no client was killed during its capture";

  // The handler serves the next client as before.
  const ProgramRun next = RunProgram({client, fd_arg, "segv"}, client_end.get());
  ASSERT_TRUE(WIFSIGNALED(next.status)) << next.err;
  EXPECT_EQ(WTERMSIG(next.status), SIGSEGV);
  EXPECT_THAT(next.err, HasSubstr("reply 3\n"));
  ++completed;

  client_end.reset();
  int status;
  ASSERT_TRUE(WaitWithTimeout(handler_pid, &status, kGenerousTimeoutSeconds));
  ASSERT_TRUE(WIFEXITED(status)) << ReadFileBytes(log);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(PendingReports().size(), completed) << ReadFileBytes(log);
}

// The handler's own annotations from --monitor-self-annotation are in its
// in-process info structure: with --monitor-self, a crash of the handler is
// dumped by the second handler, and the report of the handler itself shows
// the signal and those annotations of the handler's executable. A handler
// given a descriptor that is not a socket ends with status 1.
TEST_F(CrashTest, HandlerAssembly) {
  ScopedFileHandle client_end;
  ScopedFileHandle handler_end;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&client_end,
                                                               &handler_end));
  const ProgramRun run = RunProgram(
      {TestProgramPath("wrenfold_handler").value(), "--monitor-self",
       "--monitor-self-annotation=handler-key=handler value",
       "--database=" + db_.value(),
       "--initial-client-fd=" + std::to_string(handler_end.get())},
      handler_end.get(), [&](pid_t pid) {
        handler_end.reset();
        // Answered only once the server runs, after the second handler
        // has been started, and by the handler itself.
        pid_t answered_by = -1;
        EXPECT_THAT(DrainAnswers(client_end.get(), &answered_by), IsEmpty());
        EXPECT_EQ(answered_by, pid);
        kill(pid, SIGSEGV);
      });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);

  const std::vector<std::string> reports = PendingReports();
  ASSERT_EQ(reports.size(), 1u) << run.err;
  const std::unique_ptr<ProcessSnapshotMinidump> snapshot =
      ReadReportMinidump(MinidumpPath(reports[0]));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->ProcessID(), run.pid);
  ASSERT_TRUE(snapshot->Exception());
  EXPECT_EQ(snapshot->Exception()->Exception(),
            static_cast<uint32_t>(SIGSEGV));
  const std::vector<const ModuleSnapshot*> modules = snapshot->Modules();
  ASSERT_FALSE(modules.empty());
  EXPECT_THAT(modules[0]->Name(), HasSubstr("wrenfold_handler"));
  const std::map<std::string, std::string> annotations =
      modules[0]->AnnotationsSimpleMap();
  ASSERT_EQ(annotations.count("handler-key"), 1u);
  EXPECT_EQ(annotations.at("handler-key"), "handler value");

  // A descriptor that is not a socket is refused.
  const base::FilePath file = dir_.path().Append("not a socket");
  WriteFileBytes(file, "");
  ScopedFileHandle fd(open(file.value().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.is_valid());
  const ProgramRun refused =
      RunProgram({TestProgramPath("wrenfold_handler").value(),
                  "--database=" + db_.value(),
                  "--initial-client-fd=" + std::to_string(fd.get())},
                 fd.get());
  ASSERT_TRUE(WIFEXITED(refused.status)) << refused.err;
  EXPECT_EQ(WEXITSTATUS(refused.status), 1);
}

// A run of test/sanitized_client: the client, the status of the handler it
// started at its crash (as from waitpid, -1 when not reported) and the
// handler's log lines.
struct SanitizedRun {
  ProgramRun run;
  int handler_status = -1;
  uint64_t plants = 0;  // the address of the client's StackPlants
  std::vector<std::string> log;
};

class SanitizedCrashTest : public CrashTest {
 protected:
  SanitizedRun CrashSanitized(
      const std::string& kind,
      const std::vector<std::string>& handler_args = {}) {
    std::vector<std::string> argv = {
        TestProgramPath("sanitized_client").value(), db_.value(), kind};
    argv.insert(argv.end(), handler_args.begin(), handler_args.end());
    SanitizedRun result;
    result.run = RunProgram(argv);
    std::istringstream err(result.run.err);
    std::string line;
    while (std::getline(err, line)) {
      if (line.rfind("handler status ", 0) == 0)
        result.handler_status = atoi(line.c_str() + 15);
      else if (line.rfind("[", 0) == 0)
        result.log.push_back(line);
    }
    std::istringstream out(result.run.out);
    std::string word;
    while (out >> word) {
      if (word == "plants")
        out >> result.plants;
    }
    return result;
  }
};

// The client plants secrets in its stack, heap, memory outside and inside
// its allowed range and in forbidden annotations, and asks for stacks to be
// sanitized: the report holds none of the secrets but the allowed memory
// and annotations. Stack words keep small numbers and pointers into modules
// and stacks, so LLDB still unwinds from the crashing function to its
// caller; every other word is the pattern.
TEST_F(SanitizedCrashTest, ReportKeepsOnlyWhatIsAllowed) {
  namespace plant = sanitized_client;
  const SanitizedRun crash =
      CrashSanitized("secrets", {"--annotation=process_key=process value"});
  ASSERT_TRUE(WIFSIGNALED(crash.run.status)) << crash.run.err;
  EXPECT_EQ(WTERMSIG(crash.run.status), SIGSEGV);
  ASSERT_TRUE(WIFEXITED(crash.handler_status)) << crash.run.err;
  EXPECT_EQ(WEXITSTATUS(crash.handler_status), 0);
  EXPECT_THAT(crash.log, IsEmpty());
  const std::vector<std::string> reports = PendingReports();
  ASSERT_EQ(reports.size(), 1u) << crash.run.err;

  // Anywhere in the file.
  const std::string file = ReadFileBytes(MinidumpPath(reports[0]));
  for (const char* secret :
       {plant::kStackSecret, plant::kHeapSecret, plant::kOutsideSecret,
        plant::kAnnotationSecret, plant::kObjectSecret}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(file.find(plant::kAllowedSecret), std::string::npos);

  const std::unique_ptr<ProcessSnapshotMinidump> snapshot =
      ReadReportMinidump(MinidumpPath(reports[0]));
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(snapshot->Exception());
  const std::vector<const ModuleSnapshot*> modules = snapshot->Modules();
  ASSERT_FALSE(modules.empty());
  const ModuleSnapshot* const executable = modules[0];
  EXPECT_THAT(executable->Name(), HasSubstr("sanitized_client"));
  EXPECT_EQ(executable->AnnotationsSimpleMap(),
            (std::map<std::string, std::string>{
                {plant::kAllowedKey, plant::kAllowedValue}}));
  const std::vector<AnnotationSnapshot> objects =
      executable->AnnotationObjects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, plant::kAllowedObject);
  EXPECT_EQ(snapshot->AnnotationsSimpleMap().at("process_key"),
            "process value");

  // The crashing thread's stack, where the caller's plants lie.
  std::vector<uint8_t> stack;
  uint64_t stack_address = 0;
  for (const ThreadSnapshot* thread : snapshot->Threads()) {
    if (thread->ThreadID() == snapshot->Exception()->ThreadID() &&
        thread->Stack()) {
      stack_address = thread->Stack()->Address();
      ASSERT_TRUE(ReadMemorySnapshotBytes(*thread->Stack(), &stack));
    }
  }
  ASSERT_GE(crash.plants, stack_address);
  ASSERT_LE(crash.plants - stack_address + sizeof(plant::StackPlants),
            stack.size());
  plant::StackPlants plants;
  memcpy(&plants, stack.data() + (crash.plants - stack_address),
         sizeof(plants));
  uint64_t first_secret_word;
  memcpy(&first_secret_word, plants.secret, sizeof(first_secret_word));
  EXPECT_EQ(first_secret_word, plant::kDefaced);
  EXPECT_EQ(plants.heap_secret, plant::kDefaced);
  EXPECT_EQ(plants.large, plant::kDefaced);
  EXPECT_EQ(plants.small, plant::kSmallValue);
  EXPECT_GE(plants.module_pointer, executable->Address());
  EXPECT_LT(plants.module_pointer - executable->Address(), executable->Size());
  EXPECT_EQ(plants.stack_pointer, crash.plants);

  if (!LldbAvailable())
    return;  // the README's test command installs it
  const std::string lldb =
      RunLldbOnMinidump(MinidumpPath(reports[0]).value(), {"bt 4"});
  SCOPED_TRACE(lldb);
  const std::vector<std::string> frames = LinesWith(lldb, "frame #");
  ASSERT_GE(frames.size(), 2u);
  EXPECT_THAT(frames[0], HasSubstr(std::string("sanitized_client`")));
  EXPECT_THAT(frames[0], HasSubstr(plant::kCrashingFunction));
  EXPECT_THAT(frames[1], HasSubstr(plant::kCaller));
}

// A report is made only when the crash involves the record's target
// module; bad records make none. Either way the handler ends by itself
// with one log line and a status that says whether it dumped.
TEST_F(SanitizedCrashTest, TargetModuleAndHostileRecords) {
  struct Case {
    const char* kind;
    bool report;
    const char* log;  // the one log line; null: none
  };
  const Case cases[] = {
      {"target-executable", true, nullptr},
      {"target-library", false,
       "the crash does not involve the target module "
       "libsanitization_target.so, not dumping"},
      {"unreadable-record", false, "pread64: Input/output error"},
      {"too-many-ranges", false, "list exceeded maximum, size=257"},
      {"wrapping-range", false,
       "Invalid range: base=18446744073709551600 length=32"},
      {"unterminated-name", false, "unterminated string"},
      {"unterminated-list", false,
       "allowed annotation list exceeded maximum of 1024 names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    db_ = dir_.path().Append(c.kind);
    const SanitizedRun crash = CrashSanitized(c.kind);
    ASSERT_TRUE(WIFSIGNALED(crash.run.status)) << crash.run.err;
    EXPECT_EQ(WTERMSIG(crash.run.status), SIGSEGV);
    ASSERT_TRUE(WIFEXITED(crash.handler_status)) << crash.run.err;
    EXPECT_EQ(WEXITSTATUS(crash.handler_status), c.report ? 0 : 1);
    EXPECT_EQ(PendingReports().size(), c.report ? 1u : 0u);
    if (c.log) {
      ASSERT_EQ(crash.log.size(), 1u) << crash.run.err;
      EXPECT_THAT(crash.log[0], HasSubstr(c.log));
    } else {
      EXPECT_THAT(crash.log, IsEmpty());
    }
  }
}

// Uploads through the handler. The database is created and uploads are
// enabled first, as another program sharing it would.
class UploadCrashTest : public CrashTest {
 protected:
  std::unique_ptr<CrashReportDatabase> OpenDatabase(bool enable_uploads) {
    auto database = CrashReportDatabase::Initialize(db_);
    EXPECT_TRUE(database);
    if (database && enable_uploads) {
      EXPECT_TRUE(database->GetSettings()->SetUploadsEnabled(true));
    }
    return database;
  }

  CrashReportDatabase::Report LookUp(CrashReportDatabase* database,
                                     const std::string& uuid) {
    UUID id;
    EXPECT_TRUE(id.InitializeFromString(uuid));
    CrashReportDatabase::Report report;
    EXPECT_EQ(database->LookUpCrashReport(id, &report),
              CrashReportDatabase::kNoError);
    return report;
  }

  // The single report in "completed", by UUID.
  std::string CompletedReport() {
    std::vector<std::string> uuids;
    for (const std::string& name : FilesIn(db_, "completed")) {
      if (base::FilePath(name).FinalExtension() == ".dmp")
        uuids.push_back(base::FilePath(name).RemoveFinalExtension().value());
    }
    EXPECT_EQ(uuids.size(), 1u);
    return uuids.empty() ? std::string() : uuids[0];
  }

  // Runs the handler on its own with |arguments| until the pass at its
  // start has made |requests| requests in all (or, with -1, for a second),
  // then lets it end by closing its client.
  int RunHandlerOnce(const std::vector<std::string>& arguments,
                     const CollectionServer& server,
                     int requests) {
    ScopedFileHandle client_end;
    ScopedFileHandle handler_end;
    EXPECT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(
        &client_end, &handler_end));
    std::vector<std::string> argv = {
        TestProgramPath("wrenfold_handler").value(),
        "--database=" + db_.value(),
        "--initial-client-fd=" + std::to_string(handler_end.get())};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramRun run =
        RunProgram(argv, handler_end.get(), [&](pid_t) {
          handler_end.reset();
          if (requests < 0)
            sleep(1);
          else
            EXPECT_TRUE(server.WaitForRequests(requests));
          client_end.reset();
        });
    EXPECT_TRUE(WIFEXITED(run.status)) << run.err;
    return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
  }
};

// What two reports of the same kind of client must have in common.
struct ReportShape {
  size_t threads = 0;
  size_t threads_with_stacks = 0;
  std::vector<std::string> modules;
  std::map<std::string, std::string> annotations;  // the executable's
  // The crash's instruction pointer, as an offset into the executable.
  uint64_t crash_offset = 0;
  // Where each other thread is stopped: module name and offset, sorted.
  std::vector<std::pair<std::string, uint64_t>> other_threads;
  std::vector<std::string> backtrace;  // LLDB's frames, without addresses
};

ReportShape ShapeOf(const base::FilePath& dump, pid_t crash_tid) {
  ReportShape shape;
  const std::unique_ptr<ProcessSnapshotMinidump> snapshot =
      ReadReportMinidump(dump);
  EXPECT_TRUE(snapshot);
  if (!snapshot || !snapshot->Exception() || snapshot->Modules().empty())
    return shape;
  const std::vector<const ModuleSnapshot*> modules = snapshot->Modules();
  auto module_offset = [&modules](uint64_t address) {
    for (const ModuleSnapshot* module : modules) {
      if (address >= module->Address() &&
          address - module->Address() < module->Size()) {
        return std::make_pair(module->Name(), address - module->Address());
      }
    }
    return std::make_pair(std::string("?"), address);
  };
  for (const ModuleSnapshot* module : modules)
    shape.modules.push_back(module->Name());
  shape.annotations = modules[0]->AnnotationsSimpleMap();
  shape.crash_offset =
      module_offset(snapshot->Exception()->Context()->InstructionPointer())
          .second;
  for (const ThreadSnapshot* thread : snapshot->Threads()) {
    ++shape.threads;
    if (thread->Stack() && thread->Stack()->Size() > 0)
      ++shape.threads_with_stacks;
    if (thread->ThreadID() != static_cast<uint64_t>(crash_tid)) {
      shape.other_threads.push_back(
          module_offset(thread->Context()->InstructionPointer()));
    }
  }
  std::sort(shape.other_threads.begin(), shape.other_threads.end());
  if (LldbAvailable()) {
    const std::string lldb = RunLldbOnMinidump(dump.value(), {"bt 8"});
    for (std::string frame : LinesWith(lldb, "frame #")) {
      // "frame #1: 0x... module`function + 12 at file:line": from the
      // module on.
      const size_t module = frame.find(" ", frame.find("0x"));
      // Argument values that are stack addresses differ from run to run.
      shape.backtrace.push_back(std::regex_replace(
          module == std::string::npos ? frame : frame.substr(module + 1),
          std::regex("0x[0-9a-f]+"), "0x"));
    }
  }
  return shape;
}

// A client of another user, which the handler may not trace (it runs as a
// third user, without capabilities, and there is no Yama here to ask for
// permission): the client forks a broker on the handler's request and the
// handler writes the report through it. It has the same threads, registers,
// stacks, modules and annotations as a direct capture of the same kind of
// client, and LLDB gives the same backtrace.
TEST_F(CrashTest, ClientOfAnotherUserIsReportedThroughItsBroker) {
  if (geteuid() != 0)
    GTEST_SKIP() << "starting a handler and a client as two other users "
                    "needs root";
  // The handler is started as another user: every directory on the way to
  // it must let others through.
  base::FilePath path = TestProgramPath("wrenfold_handler");
  while (true) {
    struct stat info;
    if (stat(path.value().c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) {
      GTEST_SKIP() << path.value() << " is closed to other users";
    }
    const base::FilePath parent = path.DirName();
    if (parent == path)
      break;
    path = parent;
  }
  constexpr int kClientUser = 61502;
  constexpr int kHandlerUser = 61501;
  ASSERT_EQ(chmod(dir_.path().value().c_str(), 0755), 0);

  std::map<std::string, ReportShape> shapes;
  for (const int handler_user : {kHandlerUser, kClientUser}) {
    const bool broker = handler_user != kClientUser;
    SCOPED_TRACE(broker ? "through the broker" : "direct");
    db_ = dir_.path().Append(broker ? "broker" : "direct");
    ASSERT_EQ(mkdir(db_.value().c_str(), 0755), 0);
    ASSERT_EQ(chown(db_.value().c_str(), handler_user, handler_user), 0);

    const ProgramRun run = Crash(
        "segv", {"--library-request", "--idle-threads=3",
                 "--annotation=crashed=by a test",
                 "--user=" + std::to_string(kClientUser),
                 "--handler-user=" + std::to_string(handler_user)});
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_THAT(run.err, HasSubstr("library request 0")) << run.err;
    EXPECT_EQ(HandlerExitStatus(run), 0);
    // The handler logs every failed read through the broker.
    EXPECT_THAT(run.err, Not(HasSubstr("ERROR"))) << run.err;
    // The database is read back by this test's user.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(db_.value())) {
      ASSERT_EQ(lchown(entry.path().c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chown(db_.value().c_str(), 0, 0), 0);

    const std::vector<std::string> uuids = PendingReports();
    ASSERT_EQ(uuids.size(), 1u) << run.err;
    ExpectMinidump(uuids[0], run.pid, run.crash_tid, SIGSEGV, true);
    ExpectReadersAgree(uuids[0], run.crash_tid, "SIGSEGV", "CrashBySegv", 4);
    shapes[broker ? "broker" : "direct"] =
        ShapeOf(MinidumpPath(uuids[0]), run.crash_tid);
  }

  const ReportShape& through_broker = shapes["broker"];
  const ReportShape& direct = shapes["direct"];
  EXPECT_EQ(through_broker.threads, 4u);
  EXPECT_EQ(through_broker.threads, direct.threads);
  EXPECT_EQ(through_broker.threads_with_stacks, through_broker.threads);
  EXPECT_EQ(through_broker.threads_with_stacks, direct.threads_with_stacks);
  EXPECT_EQ(through_broker.modules, direct.modules);
  EXPECT_EQ(through_broker.annotations.count("crashed"), 1u);
  EXPECT_EQ(through_broker.annotations, direct.annotations);
  EXPECT_EQ(through_broker.crash_offset, direct.crash_offset);
  EXPECT_EQ(through_broker.other_threads, direct.other_threads);
  EXPECT_EQ(through_broker.backtrace, direct.backtrace);
  if (LldbAvailable()) {
    EXPECT_FALSE(through_broker.backtrace.empty());
  }
}


// A real crash reaches the server as the form: fields in name order, the
// attachment and the minidump's exact bytes, gzip-compressed unless told
// otherwise, chunked, with the user agent and the identifying query. The
// report ends in "completed" with the server's ID after one attempt, and
// wrenfold_database shows it so.
TEST_F(UploadCrashTest, CrashIsUploaded) {
  const base::FilePath attachment = dir_.path().Append("app.log");
  WriteFileBytes(attachment, "log line\n");
  for (bool gzip : {true, false}) {
    SCOPED_TRACE(gzip);
    db_ = dir_.path().Append(gzip ? "db gzip" : "db plain");
    CollectionServer server;
    ASSERT_TRUE(server.started());
    server.SetAnswer("200 server-id-" + std::to_string(gzip));
    auto database = OpenDatabase(true);
    ASSERT_TRUE(database);
    UUID client_id;
    ASSERT_TRUE(database->GetSettings()->GetClientID(&client_id));

    // A URL with a user part and a query: neither may be logged.
    const std::string url =
        "http://user:secret@127.0.0.1:" + std::to_string(server.port()) +
        "/submit?token=hidden";
    std::vector<std::string> options = {
        "--handler-arg=--url=" + url,
        "--handler-arg=--annotation=zeta=last",
        "--handler-arg=--annotation=prod=demo app",
        "--handler-arg=--annotation=ver=2.1",
        "--handler-arg=--annotation=alpha=first",
        "--handler-arg=--annotation=upload_file_minidump=not a file",
        "--handler-arg=--attachment=" + attachment.value()};
    if (!gzip)
      options.push_back("--handler-arg=--no-upload-gzip");
    const ProgramRun run = Crash("segv", options);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(HandlerExitStatus(run), 0);
    EXPECT_THAT(run.err, HasSubstr("reserved key upload_file_minidump, "
                                   "discarding value not a file"));
    EXPECT_EQ(CountOccurrences(run.err, "is not https"), 1u) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("upload URL http://127.0.0.1:" +
                          std::to_string(server.port()) + "/submit is not"));
    EXPECT_THAT(run.err, Not(HasSubstr("secret")));
    EXPECT_THAT(run.err, Not(HasSubstr("hidden")));

    const std::string uuid = CompletedReport();
    ASSERT_FALSE(uuid.empty()) << run.err;
    const CrashReportDatabase::Report report = LookUp(database.get(), uuid);
    EXPECT_TRUE(report.uploaded);
    EXPECT_EQ(report.id, "server-id-" + std::to_string(gzip));
    EXPECT_EQ(report.upload_attempts, 1);
    EXPECT_GT(report.last_upload_attempt_time, 0);

    ASSERT_EQ(server.RequestCount(), 1);
    CollectionServer::Request request = server.GetRequest(1);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/submit");
    EXPECT_EQ(request.query, "token=hidden&product=demo%20app&version=2.1&"
                             "guid=" + client_id.ToString());
    EXPECT_THAT(request.headers["content-type"],
                testing::MatchesRegex("multipart/form-data; boundary="
                                      "---MultipartBoundary-[0-9A-Za-z]{32}---"));
    EXPECT_EQ(request.headers.count("content-encoding"), gzip ? 1u : 0u);
    EXPECT_EQ(request.headers["transfer-encoding"], "chunked");
    EXPECT_EQ(request.headers.count("content-length"), 0u);
    EXPECT_THAT(request.headers["user-agent"],
                testing::StartsWith("Wrenfold/0.8.0 "));

    std::vector<FormPart> parts;
    ASSERT_TRUE(CollectionServer::DecodeForm(request, &parts));
    std::vector<std::string> fields;
    std::vector<std::string> files;
    std::map<std::string, std::string> values;
    for (const FormPart& part : parts) {
      (part.has_filename ? files : fields).push_back(part.name);
      values[part.name] = part.data;
    }
    EXPECT_TRUE(std::is_sorted(fields.begin(), fields.end()));
    EXPECT_THAT(fields, testing::IsSupersetOf({"alpha", "guid", "prod", "ver",
                                               "zeta"}));
    EXPECT_THAT(fields, Not(testing::Contains("upload_file_minidump")));
    EXPECT_THAT(files, testing::ElementsAre("app.log", "upload_file_minidump"));
    // Every field precedes every file part.
    ASSERT_EQ(parts.size(), fields.size() + 2);
    EXPECT_EQ(parts[fields.size()].name, "app.log");
    EXPECT_EQ(values["prod"], "demo app");
    EXPECT_EQ(values["guid"], client_id.ToString());
    EXPECT_EQ(values["app.log"], "log line\n");
    EXPECT_EQ(parts.back().filename, uuid + ".dmp");
    EXPECT_EQ(values["upload_file_minidump"],
              ReadFileBytes(db_.Append("completed").Append(uuid + ".dmp")));

    std::string listing;
    ASSERT_TRUE(RunAndCapture(TestProgramPath("wrenfold_database").value() +
                                  " '--database=" + db_.value() + "' list",
                              &listing));
    EXPECT_THAT(listing, HasSubstr("(completed)"));
    EXPECT_THAT(listing, HasSubstr("Upload attempts:      1\n"));
    EXPECT_THAT(listing, HasSubstr("Uploaded:             yes\n"));
    EXPECT_THAT(listing, HasSubstr("Server ID:            server-id-" +
                                   std::to_string(gzip) + "\n"));
  }
}

// Uploads disabled: no request, the report is completed without upload.
// "request-upload" from wrenfold_database overrides that: the next handler
// finds the report by its scan and uploads it.
TEST_F(UploadCrashTest, DisabledThenRequested) {
  CollectionServer server;
  ASSERT_TRUE(server.started());
  auto database = OpenDatabase(false);
  const ProgramRun run =
      Crash("segv", {"--handler-arg=--url=" + server.URL("/submit")});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  EXPECT_EQ(HandlerExitStatus(run), 0);
  const std::string uuid = CompletedReport();
  ASSERT_FALSE(uuid.empty()) << run.err;
  EXPECT_FALSE(LookUp(database.get(), uuid).uploaded);
  EXPECT_EQ(server.RequestCount(), 0);

  std::string output;
  ASSERT_TRUE(RunAndCapture(TestProgramPath("wrenfold_database").value() +
                                " '--database=" + db_.value() +
                                "' request-upload " + uuid,
                            &output));
  EXPECT_EQ(PendingReports().size(), 1u);
  EXPECT_EQ(RunHandlerOnce({"--url=" + server.URL("/submit")}, server, 1), 0);
  EXPECT_EQ(server.RequestCount(), 1);
  const CrashReportDatabase::Report report = LookUp(database.get(), uuid);
  EXPECT_TRUE(report.uploaded);
  EXPECT_EQ(report.id, "report-1");
  EXPECT_THAT(PendingReports(), IsEmpty());
}

// A server that fails, resets the connection, or is not there: the report
// stays pending with each attempt recorded, and the handler is not ended by
// a closed connection. A restarted handler finds it by its scan; within the
// hour of the failed attempt the rate limit holds it back without
// completing it, and without the rate limit it is uploaded. Nothing is lost
// or sent twice.
TEST_F(UploadCrashTest, ServerFailureKeepsTheReport) {
  CollectionServer server;
  ASSERT_TRUE(server.started());
  server.SetAnswer("500");
  auto database = OpenDatabase(true);
  const ProgramRun run =
      Crash("segv", {"--handler-arg=--url=" + server.URL("/submit")});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  EXPECT_EQ(HandlerExitStatus(run), 0);
  EXPECT_THAT(run.err, HasSubstr("HTTP status 500"));
  std::vector<std::string> pending = PendingReports();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(LookUp(database.get(), pending[0]).upload_attempts, 1);
  EXPECT_EQ(server.RequestCount(), 1);

  // A connection reset while the body is sent, then nobody listening on
  // the port: the same, and the handler carries on to its normal end.
  server.SetAnswer("reset");
  EXPECT_EQ(RunHandlerOnce({"--url=" + server.URL("/submit"), "--no-rate-limit"},
                           server, 2),
            0);
  pending = PendingReports();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(LookUp(database.get(), pending[0]).upload_attempts, 2);

  int closed_port;
  {
    CollectionServer gone;
    closed_port = gone.port();
  }
  const std::string nowhere =
      "--url=http://127.0.0.1:" + std::to_string(closed_port) + "/submit";
  EXPECT_EQ(RunHandlerOnce({nowhere, "--no-rate-limit"}, server, -1), 0);
  pending = PendingReports();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(LookUp(database.get(), pending[0]).upload_attempts, 3);

  server.SetAnswer("200");
  EXPECT_EQ(RunHandlerOnce({"--url=" + server.URL("/submit")}, server, -1), 0);
  EXPECT_EQ(server.RequestCount(), 2);
  EXPECT_EQ(PendingReports().size(), 1u);

  EXPECT_EQ(RunHandlerOnce({"--url=" + server.URL("/submit"), "--no-rate-limit"},
                           server, 3),
            0);
  EXPECT_EQ(server.RequestCount(), 3);
  EXPECT_THAT(PendingReports(), IsEmpty());
  const CrashReportDatabase::Report report =
      LookUp(database.get(), CompletedReport());
  EXPECT_TRUE(report.uploaded);
  EXPECT_EQ(report.upload_attempts, 4);
}

// Trace-parent mode with a URL: the handler uploads the one report of its
// parent before it ends.
TEST_F(UploadCrashTest, TraceParentUploads) {
  CollectionServer server;
  ASSERT_TRUE(server.started());
  auto database = OpenDatabase(true);
  const ProgramRun run = Crash(
      "segv", {"--trace-parent", "--handler-arg=--url=" + server.URL("/submit")});
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  EXPECT_THAT(run.err, HasSubstr("handler status 0\n"));
  EXPECT_EQ(server.RequestCount(), 1);
  const std::string uuid = CompletedReport();
  ASSERT_FALSE(uuid.empty()) << run.err;
  EXPECT_TRUE(LookUp(database.get(), uuid).uploaded);
}

// With --wait-for-upload the crashed client is answered only once its
// report has been sent; without it, the client goes on while the server
// still holds the upload.
TEST_F(UploadCrashTest, WaitForUpload) {
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait);
    db_ = dir_.path().Append(wait ? "db wait" : "db no wait");
    CollectionServer server;
    ASSERT_TRUE(server.started());
    server.SetAnswer("hold");
    auto database = OpenDatabase(true);
    std::vector<std::string> argv = {
        TestProgramPath("crashing_client").value(),
        "--database=" + db_.value(),
        "--handler-arg=--url=" + server.URL("/submit")};
    if (wait)
      argv.push_back("--handler-arg=--wait-for-upload");
    argv.push_back("segv");
    bool client_ended_while_held = false;
    const ProgramRun run = RunProgram(argv, -1, [&](pid_t pid) {
      EXPECT_TRUE(server.WaitForRequests(1));
      // Up to 5 seconds for the client to end while its upload is held.
      for (int i = 0; i < 50 && !client_ended_while_held; ++i) {
        siginfo_t info = {};
        waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
        client_ended_while_held = info.si_pid == pid;
        if (!client_ended_while_held)
          usleep(100000);
      }
      server.Release();
    });
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(client_ended_while_held, !wait);
    EXPECT_EQ(HandlerExitStatus(run), 0);
    const std::string uuid = CompletedReport();
    ASSERT_FALSE(uuid.empty()) << run.err;
    EXPECT_TRUE(LookUp(database.get(), uuid).uploaded);
  }
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
