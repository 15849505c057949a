// Copyright 2026 The Wrenfold Authors
//
// A client that does the application side of a crash by hand, for the tests
// that drive a real handler: it connects to a handler (one it starts itself,
// or a socket it is given), installs its own crash signal handlers and
// crashes in the way it is told. The crash signal handler fills an
// ExceptionInformation record, asks the handler for a dump, waits for the
// answer and lets the signal take its default action, so the process ends by
// its original signal.
//
// Usage: crashing_client [OPTION]... KIND
//   KIND: segv, abrt, fpe, ill, bus or stack-overflow
//   --database=PATH     start the handler next to this program with this
//                       database and a dedicated socket
//   --handler-arg=ARG   one more argument for that handler (repeatable)
//   --client-fd=FD      use this connected socket instead of starting one
//   --trace-parent      at the crash, start the handler in trace-parent mode
//                       on this process and wait for it to end
//   --thread            crash on a second thread
//   --idle-threads=N    start N more threads that block, so that the
//                       capture takes a while
//   --busy-threads=N    start N more threads that spin (never blocking),
//                       and crash as they are let go
//   --churning-threads=N  start N more threads that each keep starting a
//                       short-lived thread and joining it, so that threads
//                       start and end while the crash is captured
//   --library-request   ask for the dump with the client library's
//                       ExceptionHandlerClient on a dedicated socket (which
//                       forks a broker when asked) instead of by hand
//   --annotation=K=V    a simple annotation (repeatable)
//   --user=UID          run as UID (group UID too, no other groups), still
//                       dumpable, once the handler has been started
//   --handler-user=UID  start the handler as UID, without capabilities
//   --wait-for-handler  before going on, wait until the handler it started
//                       answers
//
// On standard output, each one line: "handler PID" when it started a handler,
// then "crash TID" right before crashing. In the signal handler, on standard
// error: "reply TYPE" with the handler's answer (a ServerToClientMessage
// type), or "handler status STATUS" (as from waitpid) in trace-parent mode,
// or "request failed" when there was no answer, or "library request RESULT"
// with what ExceptionHandlerClient::RequestCrashDump() returned.

#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <grp.h>
#include <linux/capability.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "client/exception_handler_client.h"
#include "client/simple_string_dictionary.h"
#include "client/wrenfold_info.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "protocol/exception_information.h"
#include "util/linux/socket.h"
#include "util/misc/paths.h"

namespace {

using wrenfold::ExceptionHandlerProtocol;
using wrenfold::ExceptionInformation;
using ClientToServerMessage = ExceptionHandlerProtocol::ClientToServerMessage;
using ServerToClientMessage = ExceptionHandlerProtocol::ServerToClientMessage;

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// Set before the crash, read by the signal handler.
int g_sock = -1;
bool g_trace_parent = false;
bool g_library_request = false;
int g_handler_user = -1;
wrenfold::SimpleStringDictionary g_annotations;
std::vector<char*> g_trace_parent_argv;

// What the handler reads from this process's memory.
ExceptionInformation g_exception_information;

// Writes a line of |text| and an optional decimal number without allocating
// (it runs in a signal handler).
void WriteLine(int fd, const char* text, long long number, bool with_number) {
  char line[96];
  size_t length = strlen(text);
  memcpy(line, text, length);
  if (with_number) {
    line[length++] = ' ';
    char digits[24];
    size_t count = 0;
    unsigned long long value =
        number < 0 ? 0ull - static_cast<unsigned long long>(number)
                   : static_cast<unsigned long long>(number);
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    if (number < 0)
      line[length++] = '-';
    while (count)
      line[length++] = digits[--count];
  }
  line[length++] = '\n';
  (void)!write(fd, line, length);
}

pid_t GetTid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// Asks the handler on |g_sock| for a dump and waits for its final answer,
// answering the ptrace-permission and broker questions on the way.
void RequestDumpOverSocket(const char* stack_address) {
  ClientToServerMessage message;
  message.type = ClientToServerMessage::kTypeCrashDumpRequest;
  message.requesting_thread_stack_address =
      reinterpret_cast<uintptr_t>(stack_address);
  message.client_info.exception_information_address =
      reinterpret_cast<uintptr_t>(&g_exception_information);
  if (wrenfold::UnixCredentialSocket::SendMsg(
          g_sock, &message, sizeof(message)) != 0) {
    WriteLine(STDERR_FILENO, "request failed", 0, false);
    return;
  }
  while (true) {
    ServerToClientMessage reply;
    const ssize_t size = recv(g_sock, &reply, sizeof(reply), 0);
    if (size != static_cast<ssize_t>(sizeof(reply))) {
      if (size < 0 && errno == EINTR)
        continue;
      WriteLine(STDERR_FILENO, "request failed", 0, false);
      return;
    }
    ExceptionHandlerProtocol::Errno status = 0;
    switch (reply.type) {
      case ServerToClientMessage::kTypeSetPtracer:
        status = prctl(PR_SET_PTRACER, reply.pid, 0, 0, 0) == 0 ? 0 : errno;
        (void)!write(g_sock, &status, sizeof(status));
        continue;
      case ServerToClientMessage::kTypeForkBroker:
        status = EOPNOTSUPP;  // this client has no broker
        (void)!write(g_sock, &status, sizeof(status));
        continue;
      default:
        WriteLine(STDERR_FILENO, "reply", reply.type, true);
        return;
    }
  }
}

// Starts the handler on this process and waits for it to end.
void RequestDumpFromChild() {
  const pid_t pid = fork();
  if (pid == 0) {
    execv(g_trace_parent_argv[0], g_trace_parent_argv.data());
    _exit(127);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  WriteLine(STDERR_FILENO, "handler status", pid > 0 ? status : -1, true);
}

void HandleCrash(int signo, siginfo_t* siginfo, void* context) {
  const int saved_errno = errno;
  char stack_marker = 0;
  g_exception_information.siginfo_address =
      reinterpret_cast<uintptr_t>(siginfo);
  g_exception_information.context_address =
      reinterpret_cast<uintptr_t>(context);
  g_exception_information.thread_id = GetTid();

  if (g_trace_parent) {
    RequestDumpFromChild();
  } else if (g_library_request) {
    ExceptionHandlerProtocol::ClientInformation info;
    info.exception_information_address =
        reinterpret_cast<uintptr_t>(&g_exception_information);
    const int result =
        wrenfold::ExceptionHandlerClient(g_sock, false).RequestCrashDump(info);
    WriteLine(STDERR_FILENO, "library request", result, true);
  } else {
    RequestDumpOverSocket(&stack_marker);
  }

  // The default action from now on (SA_RESETHAND has set it already). A
  // fault re-executes its instruction on return; a sent signal (abort(),
  // kill) is sent again and arrives once this handler returns.
  signal(signo, SIG_DFL);
  if (siginfo->si_code <= 0)
    syscall(SYS_tgkill, getpid(), GetTid(), signo);
  errno = saved_errno;
}

// Crash handlers run on an alternate stack, so a stack overflow is handled.
void InstallSignalStack() {
  constexpr size_t kStackSize = 64 * 1024;
  stack_t stack = {};
  stack.ss_sp = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack.ss_sp == MAP_FAILED) {
    perror("mmap");
    exit(EXIT_FAILURE);
  }
  stack.ss_size = kStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    perror("sigaltstack");
    exit(EXIT_FAILURE);
  }
}

void InstallCrashHandlers() {
  struct sigaction action = {};
  action.sa_sigaction = HandleCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signo : kCrashSignals) {
    if (sigaction(signo, &action, nullptr) != 0) {
      perror("sigaction");
      exit(EXIT_FAILURE);
    }
  }
}

// Each crash kind, kept out of line so that it shows as its own frame. The
// faults are deliberate: the undefined-behaviour checker must let them
// happen rather than end the program itself.
__attribute__((noinline, no_sanitize("undefined"))) void CrashBySegv() {
  *static_cast<volatile int*>(nullptr) = 1;
}

__attribute__((noinline)) void CrashByAbort() {
  abort();
}

__attribute__((noinline, no_sanitize("undefined"))) void CrashByFpe() {
  // Both operands unknown to the compiler, which would otherwise turn a
  // division of 1 into a comparison.
  volatile int dividend = 1;
  volatile int zero = 0;
  volatile int result = dividend / zero;
  (void)result;
}

__attribute__((noinline)) void CrashByIll() {
  __builtin_trap();
}

// Touches a mapped page past the end of its file.
__attribute__((noinline)) void CrashByBus() {
  char path[] = "/tmp/crashing_client.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    perror("mkstemp");
    exit(EXIT_FAILURE);
  }
  unlink(path);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) {
    perror("mmap");
    exit(EXIT_FAILURE);
  }
  (void)*static_cast<volatile char*>(page);
}

// Never set: keeps the compiler from proving the recursion endless.
volatile bool g_stop_recursion = false;

// GCC would otherwise clone the recursion with a changed signature
// ("Recurse(int) [clone .isra.0]"), which debuggers cannot name.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursion)
    return frame[0];
  return Recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void CrashByStackOverflow() {
  Recurse(0);
}

using CrashFunction = void (*)();

CrashFunction CrashFor(const std::string& kind) {
  if (kind == "segv")
    return CrashBySegv;
  if (kind == "abrt")
    return CrashByAbort;
  if (kind == "fpe")
    return CrashByFpe;
  if (kind == "ill")
    return CrashByIll;
  if (kind == "bus")
    return CrashByBus;
  if (kind == "stack-overflow")
    return CrashByStackOverflow;
  return nullptr;
}

void Crash(CrashFunction crash) {
  printf("crash %d\n", GetTid());
  fflush(stdout);
  crash();
  fprintf(stderr, "survived the crash\n");
  _exit(EXIT_FAILURE);
}

// Started threads that have begun running, for --busy-threads and
// --churning-threads.
std::atomic<int> g_running_threads{0};

// Spinning threads wait for this before they spin: a thousand threads
// spinning from their start would leave the main thread, which starts them,
// hardly any time to run.
std::mutex g_go_mutex;
std::condition_variable g_go_condition;
bool g_go = false;

void* Spin(void*) {
  {
    std::unique_lock<std::mutex> lock(g_go_mutex);
    g_running_threads.fetch_add(1);
    g_go_condition.wait(lock, [] { return g_go; });
  }
  volatile uint64_t spins = 0;
  for (;;)
    spins = spins + 1;
  return nullptr;
}

void* EndAtOnce(void*) {
  return nullptr;
}

// Starts and joins short-lived threads until the process ends.
void* Churn(void*) {
  g_running_threads.fetch_add(1);
  for (;;) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, EndAtOnce, nullptr) == 0)
      pthread_join(thread, nullptr);
  }
  return nullptr;
}

// How many idle threads have started; the crash waits for all of them, so
// that each is found blocked in the same place.
std::atomic<int> g_idle_threads_started(0);

void* BlockForever(void*) {
  ++g_idle_threads_started;
  for (;;)
    pause();
  return nullptr;
}

void* CrashingThread(void* crash) {
  InstallSignalStack();
  Crash(reinterpret_cast<CrashFunction>(crash));
  return nullptr;
}

// The program |name| next to this one.
std::string SiblingProgram(const char* name) {
  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable)) {
    exit(EXIT_FAILURE);
  }
  return executable.DirName().Append(name).value();
}

// Runs as |uid| (and group |uid|, without other groups or capabilities).
// A process that changed its user is not dumpable (nor traceable by that
// user) until it says so; an application started as that user would be.
bool BecomeUser(int uid) {
  if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
      setresuid(uid, uid, uid) != 0 ||
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) {
    perror("user");
    return false;
  }
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, data) != 0) {
    perror("capset");
    return false;
  }
  return true;
}

// Starts the handler with a dedicated socket; this process keeps the other
// end.
void StartHandler(const std::vector<std::string>& arguments) {
  wrenfold::ScopedFileHandle client_end;
  wrenfold::ScopedFileHandle handler_end;
  if (!wrenfold::UnixCredentialSocket::CreateCredentialSocketpair(
          &client_end, &handler_end)) {
    exit(EXIT_FAILURE);
  }
  std::vector<std::string> words = arguments;
  words.push_back("--initial-client-fd=" + std::to_string(handler_end.get()));
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(EXIT_FAILURE);
  }
  if (pid == 0) {
    // The handler's end is close-on-exec like every end; keep it open.
    if (fcntl(handler_end.get(), F_SETFD, 0) != 0)
      _exit(126);
    if (g_handler_user >= 0 && !BecomeUser(g_handler_user))
      _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
  }
  printf("handler %d\n", pid);
  fflush(stdout);
  g_sock = client_end.release();
}

}  // namespace

int main(int argc, char* argv[]) {
  enum {
    kDatabase = 1,
    kHandlerArg,
    kClientFd,
    kTracePar,
    kThread,
    kIdleThreads,
    kBusyThreads,
    kChurningThreads,
    kLibraryRequest,
    kAnnotation,
    kUser,
    kHandlerUser,
    kWaitForHandler
  };
  const option options[] = {
      {"database", required_argument, nullptr, kDatabase},
      {"handler-arg", required_argument, nullptr, kHandlerArg},
      {"client-fd", required_argument, nullptr, kClientFd},
      {"trace-parent", no_argument, nullptr, kTracePar},
      {"thread", no_argument, nullptr, kThread},
      {"idle-threads", required_argument, nullptr, kIdleThreads},
      {"busy-threads", required_argument, nullptr, kBusyThreads},
      {"churning-threads", required_argument, nullptr, kChurningThreads},
      {"library-request", no_argument, nullptr, kLibraryRequest},
      {"annotation", required_argument, nullptr, kAnnotation},
      {"user", required_argument, nullptr, kUser},
      {"handler-user", required_argument, nullptr, kHandlerUser},
      {"wait-for-handler", no_argument, nullptr, kWaitForHandler},
      {nullptr, 0, nullptr, 0},
  };
  std::string database;
  int client_user = -1;
  bool wait_for_handler = false;
  std::vector<std::string> handler_args;
  bool on_thread = false;
  int idle_threads = 0;
  int busy_threads = 0;
  int churning_threads = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, "", options, nullptr)) != -1) {
    switch (opt) {
      case kDatabase:
        database = optarg;
        break;
      case kHandlerArg:
        handler_args.push_back(optarg);
        break;
      case kClientFd:
        g_sock = atoi(optarg);
        break;
      case kTracePar:
        g_trace_parent = true;
        break;
      case kThread:
        on_thread = true;
        break;
      case kIdleThreads:
        idle_threads = atoi(optarg);
        break;
      case kBusyThreads:
        busy_threads = atoi(optarg);
        break;
      case kChurningThreads:
        churning_threads = atoi(optarg);
        break;
      case kLibraryRequest:
        g_library_request = true;
        break;
      case kAnnotation: {
        const char* equals = strchr(optarg, '=');
        if (!equals)
          return EXIT_FAILURE;
        g_annotations.SetKeyValue(std::string(optarg, equals - optarg),
                                  equals + 1);
        wrenfold::WrenfoldInfo::GetWrenfoldInfo()->set_simple_annotations(
            &g_annotations);
        break;
      }
      case kUser:
        client_user = atoi(optarg);
        break;
      case kHandlerUser:
        g_handler_user = atoi(optarg);
        break;
      case kWaitForHandler:
        wait_for_handler = true;
        break;
      default:
        return EXIT_FAILURE;
    }
  }
  CrashFunction crash = optind + 1 == argc ? CrashFor(argv[optind]) : nullptr;
  if (!crash || (g_sock < 0 && database.empty())) {
    fprintf(stderr, "usage: %s [OPTION]... KIND\n", argv[0]);
    return EXIT_FAILURE;
  }

  std::vector<std::string> handler_words = {SiblingProgram("wrenfold_handler"),
                                            "--database=" + database};
  handler_words.insert(
      handler_words.end(), handler_args.begin(), handler_args.end());
  // Kept for the life of the process: the signal handler uses them.
  static std::vector<std::string> trace_parent_words;
  if (g_trace_parent) {
    trace_parent_words = handler_words;
    char address[32];
    snprintf(address, sizeof(address), "0x%llx",
             static_cast<unsigned long long>(
                 reinterpret_cast<uintptr_t>(&g_exception_information)));
    trace_parent_words.push_back(std::string("--trace-parent-with-exception=") +
                                 address);
    for (std::string& word : trace_parent_words)
      g_trace_parent_argv.push_back(word.data());
    g_trace_parent_argv.push_back(nullptr);
  } else if (g_sock < 0) {
    StartHandler(handler_words);
    ucred creds;
    if (wait_for_handler &&
        !wrenfold::ExceptionHandlerClient(g_sock, false)
             .GetHandlerCredentials(&creds)) {
      return EXIT_FAILURE;
    }
  }

  if (client_user >= 0 && !BecomeUser(client_user))
    return EXIT_FAILURE;

  InstallSignalStack();
  InstallCrashHandlers();

  for (int i = 0; i < idle_threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, BlockForever, nullptr) != 0) {
      fprintf(stderr, "pthread_create failed\n");
      return EXIT_FAILURE;
    }
  }
  if (idle_threads > 0) {
    while (g_idle_threads_started.load() < idle_threads)
      sched_yield();
    // The last step from the count to pause() is a few instructions.
    usleep(20 * 1000);
  }

  const int running = busy_threads + churning_threads;
  for (int i = 0; i < running; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, i < busy_threads ? Spin : Churn,
                       nullptr) != 0) {
      fprintf(stderr, "pthread_create failed\n");
      return EXIT_FAILURE;
    }
  }
  while (g_running_threads.load() < running)
    sched_yield();
  {
    std::lock_guard<std::mutex> lock(g_go_mutex);
    g_go = true;
  }
  g_go_condition.notify_all();

  if (on_thread) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, CrashingThread,
                       reinterpret_cast<void*>(crash)) != 0) {
      fprintf(stderr, "pthread_create failed\n");
      return EXIT_FAILURE;
    }
    pthread_join(thread, nullptr);
    return EXIT_FAILURE;
  }
  Crash(crash);
  return EXIT_FAILURE;
}
