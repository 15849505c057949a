// Copyright 2026 The Wrenfold Authors
//
// The client library's crash handling against the real exception handler
// server: a forked child installs the library's handlers on a shared socket
// and crashes; a delegate inside the test stands in for the capture and reads
// what the child left in its memory.

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "base/posix/eintr_wrapper.h"
#include "client/exception_handler_client.h"
#include "database/test_support/database_test_util.h"
#include "client/wrenfold_client.h"
#include "handler/linux/exception_handler_server.h"
#include "handler/linux/ptrace_strategy_decider.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "protocol/exception_information.h"
#include "util/linux/socket.h"
#include "util/posix/signals.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using testing::ElementsAre;
using ClientInformation = ExceptionHandlerProtocol::ClientInformation;

// What one dump request showed of the client.
struct Request {
  pid_t pid;
  int signo;         // from the siginfo_t the client pointed at, 0 if unread
  pid_t thread_id;   // from the client's ExceptionInformation
};

bool ReadClientMemory(pid_t pid, VMAddress address, void* buf, size_t size) {
  iovec local = {buf, size};
  iovec remote = {reinterpret_cast<void*>(address), size};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) ==
         static_cast<ssize_t>(size);
}

// Reads the crash details from the client as a capture would, and reports
// the thread they name as the requesting one so that the server wakes it.
class ReadingDelegate : public ExceptionHandlerServer::Delegate {
 public:
  explicit ReadingDelegate(std::chrono::milliseconds delay) : delay_(delay) {}

  bool HandleException(pid_t client_process_id,
                       const ClientIdentity&,
                       const ClientInformation& info,
                       VMAddress,
                       pid_t* requesting_thread_id,
                       UUID*) override {
    Request request = {client_process_id, 0, -1};
    ExceptionInformation exception;
    siginfo_t siginfo;
    if (ReadClientMemory(client_process_id,
                         info.exception_information_address,
                         &exception,
                         sizeof(exception))) {
      request.thread_id = exception.thread_id;
      if (ReadClientMemory(client_process_id,
                           exception.siginfo_address,
                           &siginfo,
                           sizeof(siginfo))) {
        request.signo = siginfo.si_signo;
      }
    }
    if (requesting_thread_id) {
      *requesting_thread_id = request.thread_id;
    }
    requests.push_back(request);
    // Long enough for other threads to crash while this dump is going on.
    std::this_thread::sleep_for(delay_);
    return true;
  }

  bool HandleExceptionWithBroker(pid_t,
                                 const ClientIdentity&,
                                 const ClientInformation&,
                                 int,
                                 UUID*) override {
    ++broker_requests;
    return false;
  }

  void AddAttachment(const base::FilePath& attachment) override {
    attachments.push_back("add " + attachment.value());
  }
  void RemoveAttachment(const base::FilePath& attachment) override {
    attachments.push_back("remove " + attachment.value());
  }

  std::vector<Request> requests;
  std::vector<std::string> attachments;
  int broker_requests = 0;

 private:
  const std::chrono::milliseconds delay_;
};

// What the handler side does with the client's socket.
enum class Handler {
  kServes,   // a real server with the reading delegate
  kGone,     // the handler's end is closed before the client starts
  kSilent,   // the handler's end stays open, nobody answers
};

struct Outcome {
  bool exited = false;
  int exit_code = -1;
  int term_signal = 0;
  std::chrono::steady_clock::duration lifetime{};
  std::vector<Request> requests;
  std::vector<std::string> attachments;
};

// The exit code of a child whose crash handlers could not be installed.
constexpr int kInstallFailed = 120;

// Forks a client that installs the library's crash handlers on a shared
// socket (after |setup|, when given) and runs |body|; returns once the client
// has ended and the server has let go of it.
Outcome RunClient(Handler handler,
                  const std::function<void()>& body,
                  const std::function<void(WrenfoldClient*)>& setup = nullptr,
                  std::chrono::milliseconds delay =
                      std::chrono::milliseconds(0)) {
  Outcome outcome;
  ScopedFileHandle server_end;
  ScopedFileHandle client_end;
  EXPECT_TRUE(
      UnixCredentialSocket::CreateCredentialSocketpair(&server_end, &client_end));

  // Closed before the client exists, so that its crash cannot race the
  // close.
  if (handler == Handler::kGone) {
    server_end.reset();
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    server_end.reset();
    // The actions the library passes signals on to are the defaults, not
    // whatever this test program (or a sanitizer) installed.
    for (int sig = 1; sig < NSIG; ++sig) {
      if (Signals::IsCrashSignal(sig)) {
        signal(sig, SIG_DFL);
      }
    }
    WrenfoldClient client;
    if (setup) {
      setup(&client);
    }
    if (!client.SetHandlerSocket(client_end.release(), 0)) {
      _exit(kInstallFailed);
    }
    body();
    _exit(0);
  }
  client_end.reset();

  ReadingDelegate delegate(delay);
  ExceptionHandlerServer server;
  std::atomic<bool> server_done = false;
  std::thread server_thread;
  if (handler == Handler::kServes) {
    EXPECT_TRUE(server.InitializeWithClient(std::move(server_end), true));
    server_thread = std::thread([&server, &delegate, &server_done] {
      server.Run(&delegate);
      server_done = true;
    });
  }

  int status;
  EXPECT_EQ(HANDLE_EINTR(waitpid(child, &status, 0)), child);
  outcome.lifetime = std::chrono::steady_clock::now() - start;
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;

  if (server_thread.joinable()) {
    // The server ends by itself once the client's socket is closed.
    for (int i = 0; i < 1000 && !server_done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(server_done) << "server still running after its client ended";
    server.Stop();
    server_thread.join();
  }
  outcome.requests = delegate.requests;
  outcome.attachments = delegate.attachments;
  return outcome;
}

// Crashes of every kind, built so that the compiler sees nothing undefined to
// rewrite (sanitizers included).
void CrashSegv() {
  volatile uintptr_t address = 8;
  *reinterpret_cast<volatile int*>(address) = 1;
}

void CrashFpe() {
  int zero = 0;
  asm volatile("xorl %%edx, %%edx\n\tmovl $1, %%eax\n\tdivl %0"
               :
               : "r"(zero)
               : "eax", "edx");
}

void CrashIll() {
  asm volatile("ud2");
}

void CrashBus() {
  // A page past the end of an empty file.
  const int fd = memfd_create("empty", 0);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) {
    _exit(121);
  }
  (void)*static_cast<volatile char*>(page);
}

volatile int g_stop_recursion_at = -1;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_stop_recursion_at) {
    return 0;
  }
  return Recurse(depth + 1) + frame[0];
}

void OverflowStack() {
  Recurse(0);
}

void OverflowStackOnNewThread() {
  std::thread(OverflowStack).join();
}

struct CrashCase {
  const char* name;
  void (*crash)();
  int signo;
  bool on_main_thread;
};

// Each crash is requested once, with the signal the client took, and the
// client then ends by that same signal.
TEST(ClientCrash, EachKindIsRequestedAndEndsByItsSignal) {
  const CrashCase cases[] = {
      {"SIGSEGV", CrashSegv, SIGSEGV, true},
      {"SIGABRT", [] { abort(); }, SIGABRT, true},
      {"SIGFPE", CrashFpe, SIGFPE, true},
      {"SIGILL", CrashIll, SIGILL, true},
      {"SIGBUS", CrashBus, SIGBUS, true},
      {"stack overflow", OverflowStack, SIGSEGV, true},
      {"stack overflow on a new thread", OverflowStackOnNewThread, SIGSEGV,
       false},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunClient(Handler::kServes, c.crash);
    EXPECT_EQ(outcome.term_signal, c.signo);
    ASSERT_EQ(outcome.requests.size(), 1u);
    const Request& request = outcome.requests[0];
    EXPECT_EQ(request.signo, c.signo);
    if (c.on_main_thread) {
      EXPECT_EQ(request.thread_id, request.pid);
    } else {
      EXPECT_GT(request.thread_id, 0);
      EXPECT_NE(request.thread_id, request.pid);
    }
  }
}

// Without a handler to answer, a crash still ends the client by its signal:
// at once when the handler is gone, after the bounded wait when it is silent.
TEST(ClientCrash, NoHandlerStillEndsBySignal) {
  const Outcome gone = RunClient(Handler::kGone, CrashSegv);
  EXPECT_EQ(gone.term_signal, SIGSEGV);
  EXPECT_LT(gone.lifetime, std::chrono::seconds(5));

  const Outcome silent = RunClient(Handler::kSilent, [] { abort(); });
  EXPECT_EQ(silent.term_signal, SIGABRT);
  EXPECT_GE(silent.lifetime,
            std::chrono::seconds(ExceptionHandlerClient::kSharedWaitSeconds));
  EXPECT_LT(silent.lifetime, std::chrono::seconds(60));
}

// Two threads that crash together give one request: the second waits for
// the first one's dump and then ends the process by its own signal.
TEST(ClientCrash, TwoThreadsCrashingGiveOneRequest) {
  const Outcome outcome = RunClient(
      Handler::kServes,
      [] {
        pthread_barrier_t barrier;
        pthread_barrier_init(&barrier, nullptr, 2);
        auto crash = [&barrier] {
          pthread_barrier_wait(&barrier);
          CrashSegv();
        };
        std::thread first(crash);
        std::thread second(crash);
        first.join();
        second.join();
      },
      nullptr,
      std::chrono::milliseconds(500));
  EXPECT_EQ(outcome.term_signal, SIGSEGV);
  ASSERT_EQ(outcome.requests.size(), 1u);
  EXPECT_EQ(outcome.requests[0].signo, SIGSEGV);
  EXPECT_NE(outcome.requests[0].thread_id, outcome.requests[0].pid);
}

// A forked child of the client inherits the handlers and the socket; its
// crash is requested as its own.
TEST(ClientCrash, ForkedChildCrashIsRequested) {
  const Outcome outcome = RunClient(Handler::kServes, [] {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      CrashSegv();
      _exit(0);
    }
    int status;
    const bool crashed = HANDLE_EINTR(waitpid(grandchild, &status, 0)) ==
                             grandchild &&
                         WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
    _exit(crashed ? 0 : 1);
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 0);
  ASSERT_EQ(outcome.requests.size(), 1u);
  EXPECT_EQ(outcome.requests[0].signo, SIGSEGV);
  EXPECT_EQ(outcome.requests[0].thread_id, outcome.requests[0].pid);
}

// A dump without a crash is requested with the made-up signal number and
// the application carries on; attachments named at run time reach the
// handler before it, in order.
TEST(ClientCrash, DumpWithoutCrashAndAttachments) {
  const Outcome outcome = RunClient(Handler::kServes, [] {
    WrenfoldClient::AddAttachment("/tmp/a.log");
    WrenfoldClient::RemoveAttachment("/tmp/b.log");
    WRENFOLD_DUMP_WITHOUT_CRASH();
    WRENFOLD_DUMP_WITHOUT_CRASH();
    _exit(7);
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 7);
  ASSERT_EQ(outcome.requests.size(), 2u);
  for (const Request& request : outcome.requests) {
    EXPECT_EQ(request.signo, Signals::kSimulatedSigno);
    EXPECT_EQ(request.thread_id, request.pid);
  }
  EXPECT_THAT(outcome.attachments,
              ElementsAre("add /tmp/a.log", "remove /tmp/b.log"));
}

bool HandleEverything(int, siginfo_t*, ucontext_t*) {
  return true;
}

// First- and last-chance handlers, unhandled signals, and an end without a
// dump: who gets a request and how the client ends.
TEST(ClientCrash, ChanceHandlersUnhandledSignalsAndCrashWithoutDump) {
  struct Case {
    const char* name;
    std::function<void(WrenfoldClient*)> setup;
    std::function<void()> body;
    size_t requests;
    int exit_code;    // or -1 when it must end by a signal
    int term_signal;  // when exit_code is -1; 0 for any signal
  };
  const Case cases[] = {
      {"first chance handles it: no dump, no re-raise",
       [](WrenfoldClient*) {
         WrenfoldClient::SetFirstChanceExceptionHandler(HandleEverything);
       },
       [] {
         raise(SIGQUIT);
         _exit(7);
       },
       0, 7, 0},
      {"last chance handles it: a dump, no re-raise",
       [](WrenfoldClient*) {
         WrenfoldClient::SetLastChanceExceptionHandler(HandleEverything);
       },
       [] {
         raise(SIGQUIT);
         _exit(7);
       },
       1, 7, 0},
      {"unhandled signal takes its default action",
       [](WrenfoldClient* client) { client->SetUnhandledSignals({SIGQUIT}); },
       [] { raise(SIGQUIT); },
       0, -1, SIGQUIT},
      {"crash without dump",
       nullptr,
       [] { WrenfoldClient::CrashWithoutDump("deliberate"); },
       0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunClient(Handler::kServes, c.body, c.setup);
    EXPECT_EQ(outcome.requests.size(), c.requests);
    if (c.exit_code >= 0) {
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.exit_code, c.exit_code);
    } else {
      EXPECT_FALSE(outcome.exited);
      if (c.term_signal) {
        EXPECT_EQ(outcome.term_signal, c.term_signal);
      } else {
        EXPECT_NE(outcome.term_signal, 0);
      }
    }
  }
}

// A client of another user on a dedicated socket, with no way for the
// handler to trace it but a broker: the client forks one and the request
// goes to the delegate's broker path. With a restricted Yama scope it is
// first asked to name the handler as its tracer. (The scope comes from a
// file of the test's own, as Yama is not present on every machine.) This
// delegate never talks to the broker, so the broker takes the final answer
// for a request it does not know and ends with EINVAL, which ends the
// client's wait.
TEST(ClientCrash, DedicatedClientOfAnotherUserForksBroker) {
  for (const char* scope : {"0\n", "1\n"}) {
    SCOPED_TRACE(scope);
    test::ScopedTempDir temp_dir;
    const base::FilePath scope_file = temp_dir.path().Append("ptrace_scope");
    test::WriteFileBytes(scope_file, scope);

    ScopedFileHandle server_end;
    ScopedFileHandle client_end;
    ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&server_end,
                                                                 &client_end));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      server_end.reset();
      if (setresuid(65534, 65534, 65534) != 0) {
        _exit(122);
      }
      ExceptionHandlerClient client(client_end.get(), false);
      const int result = client.RequestCrashDump(ClientInformation());
      _exit(result == 0 ? 0 : WIFEXITED(result) ? 100 + WEXITSTATUS(result)
                                                : 99);
    }
    client_end.reset();

    ReadingDelegate delegate(std::chrono::milliseconds(0));
    ExceptionHandlerServer server;
    server.SetPtraceStrategyDecider(std::make_unique<PtraceStrategyDeciderImpl>(
        scope_file, [] { return false; }));
    ASSERT_TRUE(server.InitializeWithClient(std::move(server_end), false));
    server.Run(&delegate);

    int status;
    ASSERT_EQ(HANDLE_EINTR(waitpid(child, &status, 0)), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 100 + EINVAL);
    EXPECT_TRUE(delegate.requests.empty());
    EXPECT_EQ(delegate.broker_requests, 1);
  }
}

}  // namespace
}  // namespace wrenfold
