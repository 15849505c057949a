// Copyright 2026 The Wrenfold Authors

#include "client/wrenfold_client.h"

#include <errno.h>
#include <inttypes.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "client/exception_handler_client.h"
#include "client/handler_process.h"
#include "base/files/file_path.h"
#include "util/file/file_io.h"
#include "util/file/filesystem.h"
#include "protocol/exception_handler_protocol.h"
#include "protocol/exception_information.h"
#include "util/linux/scoped_pr_set_dumpable.h"
#include "util/linux/socket.h"
#include "util/posix/signals.h"
#include "util/posix/spawn_subprocess.h"

extern char** environ;

namespace wrenfold {

namespace {

// Where a kernel with Yama says whether a tracer needs the tracee's
// permission.
constexpr char kPtraceScopePath[] = "/proc/sys/kernel/yama/ptrace_scope";

// Run the crash handler on the alternate stack; SA_EXPOSE_TAGBITS (not in
// every libc's headers) keeps the fault address whole.
constexpr int kSaExposeTagbits = 0x00000800;
constexpr int kCrashHandlerFlags = SA_ONSTACK | kSaExposeTagbits;

// How long a thread that crashes while another one is dumping waits for that
// dump before it passes its own signal on.
constexpr time_t kWaitForDumpSeconds = 5;

// "--name=value".
std::string FormatArgumentString(const char* name, const std::string& value) {
  return base::StringPrintf("--%s=%s", name, value.c_str());
}

std::string FormatArgumentInt(const char* name, int value) {
  return base::StringPrintf("--%s=%d", name, value);
}

// The calling thread's kernel ID by a direct system call; the process ID
// when that fails, -1 when both fail.
pid_t CurrentThreadIdForSignal() {
  long id = syscall(SYS_gettid);
  if (id > 0) {
    return static_cast<pid_t>(id);
  }
  id = syscall(SYS_getpid);
  return id > 0 ? static_cast<pid_t>(id) : -1;
}

// Whether this thread is the one that handles the process's crash. Initial
// exec TLS: reading it never allocates, also in a shared library, so it may
// be used in a signal handler.
thread_local bool handling_signal_on_thread
    __attribute__((tls_model("initial-exec"))) = false;

// The process-wide crash signal handler: elects one thread to handle the
// crash, lets the others wait for it, and then passes every signal on to the
// action installed before. What handling means is up to the subclass.
class SignalHandler {
 public:
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;

  // The installed handler, or null.
  static SignalHandler* Get() { return handler_.load(); }

  // Makes this the process's handler and installs it for every crash signal
  // not in |unhandled_signals|. The signal actions are installed once per
  // object, since a second installation would record this very handler as
  // the action to pass signals on to; later calls return the first result.
  bool Install(const std::set<int>* unhandled_signals) {
    handler_.store(this);
    if (!installed_) {
      installed_ = true;
      install_result_ =
          Signals::InstallCrashHandlers(HandleOrReraiseSignal,
                                        kCrashHandlerFlags,
                                        &old_actions_,
                                        unhandled_signals);
    }
    return install_result_;
  }

  // Process-wide, whichever handler is installed.
  static void SetFirstChanceHandler(
      WrenfoldClient::FirstChanceHandler handler) {
    first_chance_handler_.store(handler);
  }
  static void SetLastChanceHandler(WrenfoldClient::LastChanceHandler handler) {
    last_chance_handler_.store(handler);
  }

  // Dumps without a signal, unless a crash is being handled.
  void DumpWithoutCrash(NativeCPUContext* context) {
    std::lock_guard<std::mutex> lock(dump_without_crash_lock_);
    if (disabled_.test()) {
      return;
    }
    siginfo_t siginfo = {};
    siginfo.si_signo = Signals::kSimulatedSigno;
    HandleCrash(&siginfo, context);
  }

  // Marks the crash as handled, with no dump to come, and lets every waiting
  // thread go on.
  void DisableAndWakeThreads() {
    disabled_.test_and_set();
    WakeThreads();
  }

 protected:
  SignalHandler() = default;
  ~SignalHandler() = default;

  // Asks for the dump; exception_information_ is filled in. Runs in a
  // signal handler (or in DumpWithoutCrash()).
  virtual void HandleCrashImpl() = 0;

  ExceptionInformation exception_information_ = {};

 private:
  static constexpr int32_t kDumpNotDone = 0;
  static constexpr int32_t kDumpDone = 1;

  static void HandleOrReraiseSignal(int signo,
                                    siginfo_t* siginfo,
                                    void* context) {
    SignalHandler* const handler = handler_.load();
    if (!handler) {
      Signals::RestoreHandlerAndReraiseSignalOnReturn(siginfo, nullptr);
      return;
    }

    if (!handler->disabled_.test_and_set()) {
      handling_signal_on_thread = true;
    } else if (!handling_signal_on_thread) {
      // Another thread is dumping; this signal is passed on once it is done.
      handler->WaitForDump();
      Signals::RestoreHandlerAndReraiseSignalOnReturn(
          siginfo, handler->old_actions_.ActionForSignal(signo));
      return;
    }

    WrenfoldClient::FirstChanceHandler first_chance =
        first_chance_handler_.load();
    if (first_chance &&
        first_chance(signo, siginfo, static_cast<ucontext_t*>(context))) {
      return;
    }

    handler->HandleCrash(siginfo, context);
    handler->WakeThreads();

    WrenfoldClient::LastChanceHandler last_chance =
        last_chance_handler_.load();
    if (last_chance &&
        last_chance(signo, siginfo, static_cast<ucontext_t*>(context))) {
      return;
    }

    Signals::RestoreHandlerAndReraiseSignalOnReturn(
        siginfo, handler->old_actions_.ActionForSignal(signo));
  }

  void HandleCrash(siginfo_t* siginfo, void* context) {
    exception_information_.siginfo_address =
        reinterpret_cast<LinuxVMAddress>(siginfo);
    exception_information_.context_address =
        reinterpret_cast<LinuxVMAddress>(context);
    exception_information_.thread_id = CurrentThreadIdForSignal();

    // A tracer of the same user may attach only to a dumpable process.
    ScopedPrSetDumpable set_dumpable(/*may_log=*/false);
    HandleCrashImpl();
  }

  void WakeThreads() {
    __atomic_store_n(&dump_done_futex_, kDumpDone, __ATOMIC_SEQ_CST);
    syscall(SYS_futex,
            &dump_done_futex_,
            FUTEX_WAKE_PRIVATE,
            INT32_MAX,
            nullptr,
            nullptr,
            0);
  }

  // Waits until the dump is done, for at most kWaitForDumpSeconds. An
  // absolute deadline keeps interruptions from stretching the wait.
  void WaitForDump() {
    timespec deadline;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
      return;
    }
    deadline.tv_sec += kWaitForDumpSeconds;
    while (__atomic_load_n(&dump_done_futex_, __ATOMIC_SEQ_CST) ==
           kDumpNotDone) {
      const long rv = syscall(SYS_futex,
                              &dump_done_futex_,
                              FUTEX_WAIT_BITSET_PRIVATE,
                              kDumpNotDone,
                              &deadline,
                              nullptr,
                              FUTEX_BITSET_MATCH_ANY);
      if (rv != 0 && errno != EINTR && errno != EAGAIN) {
        return;  // timed out, or cannot wait at all
      }
    }
  }

  static std::atomic<SignalHandler*> handler_;
  static std::atomic<WrenfoldClient::FirstChanceHandler> first_chance_handler_;
  static std::atomic<WrenfoldClient::LastChanceHandler> last_chance_handler_;

  Signals::OldActions old_actions_;
  int32_t dump_done_futex_ = kDumpNotDone;
  std::atomic_flag disabled_ = ATOMIC_FLAG_INIT;
  bool installed_ = false;
  bool install_result_ = false;
  std::mutex dump_without_crash_lock_;
};

std::atomic<SignalHandler*> SignalHandler::handler_ = nullptr;
std::atomic<WrenfoldClient::FirstChanceHandler>
    SignalHandler::first_chance_handler_ = nullptr;
std::atomic<WrenfoldClient::LastChanceHandler>
    SignalHandler::last_chance_handler_ = nullptr;

// Asks a running handler for the dump over a shared socket.
class RequestCrashDumpHandler : public SignalHandler {
 public:
  // Created on first use and never destroyed: the signal handlers refer to
  // it for the life of the process.
  static RequestCrashDumpHandler* Get() {
    static RequestCrashDumpHandler* const instance =
        new RequestCrashDumpHandler();
    return instance;
  }

  // Replaces the socket (closing the previous one) and the handler's process
  // ID (0 for none).
  void SetHandlerSocket(ScopedFileHandle sock, pid_t pid) {
    sock_to_handler_.reset(sock.release());
    handler_pid_ = pid;
  }

  int handler_socket() const { return sock_to_handler_.get(); }
  pid_t handler_pid() const { return handler_pid_; }

 private:
  RequestCrashDumpHandler() = default;

  void HandleCrashImpl() override {
    // The permission is not inherited: a forked child that crashes must
    // give it again.
    if (handler_pid_ > 0) {
      syscall(SYS_prctl, PR_SET_PTRACER, handler_pid_, 0, 0, 0);
    }
    if (!sock_to_handler_.is_valid()) {
      return;
    }
    ExceptionHandlerProtocol::ClientInformation info;
    info.exception_information_address =
        reinterpret_cast<VMAddress>(&exception_information_);
    ExceptionHandlerClient client(sock_to_handler_.get(), true);
    client.RequestCrashDump(info);
  }

  ScopedFileHandle sock_to_handler_;
  // 0 for none, -1 while still to be asked from the handler.
  pid_t handler_pid_ = -1;
};

// Starts the handler at the crash, as a child that dumps this process (its
// parent) and exits.
class LaunchAtCrashHandler : public SignalHandler {
 public:
  static LaunchAtCrashHandler* Get() {
    static LaunchAtCrashHandler* const instance = new LaunchAtCrashHandler();
    return instance;
  }

  // Everything that needs memory is prepared here, none of it at the crash.
  void SetArguments(std::vector<std::string> argv) {
    argv_strings_ = std::move(argv);
    argv_strings_.push_back(base::StringPrintf(
        "--trace-parent-with-exception=0x%" PRIx64,
        static_cast<uint64_t>(
            reinterpret_cast<uintptr_t>(&exception_information_))));
    argv_.clear();
    for (std::string& argument : argv_strings_) {
      argv_.push_back(argument.data());
    }
    argv_.push_back(nullptr);
  }

 private:
  LaunchAtCrashHandler() = default;

  void HandleCrashImpl() override {
    const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid < 0) {
      return;
    }
    if (pid == 0) {
      syscall(SYS_execve, argv_[0], argv_.data(), environ);
      syscall(SYS_exit_group, 127);
    }

    // The child traces its parent; with Yama that needs permission.
    syscall(SYS_prctl, PR_SET_PTRACER, pid, 0, 0, 0);
    int status;
    while (syscall(SYS_wait4, pid, &status, __WALL, nullptr) < 0 &&
           errno == EINTR) {
    }
  }

  std::vector<std::string> argv_strings_;
  std::vector<char*> argv_;
};

// Names |pid| as this process's tracer. A kernel without Yama refuses with
// EINVAL: any process of the same user may trace this one already, so
// there is nothing to warn about.
void SetPtracer(pid_t pid) {
  if (prctl(PR_SET_PTRACER, pid, 0, 0, 0) != 0 && errno != EINVAL) {
    PLOG(WARNING) << "prctl";
  }
}

// The child side of fork(): the kernel does not pass the tracer permission
// on to children.
void SetPtracerAtFork() {
  const pid_t pid = RequestCrashDumpHandler::Get()->handler_pid();
  if (pid > 0) {
    SetPtracer(pid);
  }
}

// Allows the handler |pid| to trace this process and its future children.
void AllowHandlerToTrace(pid_t pid) {
  static std::once_flag at_fork_registered;
  std::call_once(at_fork_registered, [] {
    const int result = pthread_atfork(nullptr, nullptr, SetPtracerAtFork);
    if (result != 0) {
      errno = result;
      PLOG(WARNING) << "pthread_atfork";
    }
  });
  SetPtracer(pid);
}

// False, after a log line, in a process that may not start a handler: a
// handler itself, unless for its own self-monitoring.
bool MayStartHandlerHere() {
  if (!internal::MayStartHandler()) {
    LOG(ERROR) << "a handler starts no handler, except to monitor itself";
    return false;
  }
  return true;
}

}  // namespace

WrenfoldClient::WrenfoldClient() = default;

WrenfoldClient::~WrenfoldClient() = default;

bool WrenfoldClient::StartHandler(
    const std::string& handler,
    const std::string& database,
    const std::string& metrics_dir,
    const std::string& url,
    const std::string& http_proxy,
    const std::map<std::string, std::string>& annotations,
    const std::vector<std::string>& arguments,
    bool /*restartable*/,
    bool /*asynchronous_start*/,
    const std::vector<std::string>& attachments,
    const std::string& /*screenshot*/,
    bool wait_for_upload,
    const std::string& crash_reporter,
    const std::string& crash_envelope) {
  if (!MayStartHandlerHere()) {
    return false;
  }
  ScopedFileHandle client_sock;
  ScopedFileHandle handler_sock;
  if (!UnixCredentialSocket::CreateCredentialSocketpair(&client_sock,
                                                        &handler_sock)) {
    return false;
  }

  std::vector<std::string> argv = BuildHandlerArgvStrings(handler,
                                                          database,
                                                          metrics_dir,
                                                          url,
                                                          http_proxy,
                                                          annotations,
                                                          arguments,
                                                          attachments,
                                                          crash_reporter,
                                                          crash_envelope);
  argv.push_back(FormatArgumentInt("initial-client-fd", handler_sock.get()));
  argv.push_back("--shared-client-connection");
  if (wait_for_upload) {
    argv.push_back("--wait-for-upload");
  }

  // The handler's end is close-on-exec here; the spawn clears that for the
  // handler alone.
  if (!SpawnSubprocess(argv, nullptr, handler_sock.get(), false, nullptr)) {
    return false;
  }
  handler_sock.reset();

  // With Yama, the handler may trace this process only if it is named as
  // its tracer, so its process ID is needed.
  pid_t handler_pid = 0;
  if (IsRegularFile(base::FilePath(kPtraceScopePath))) {
    ExceptionHandlerClient client(client_sock.get(), true);
    ucred creds;
    if (!client.GetHandlerCredentials(&creds)) {
      return false;
    }
    handler_pid = creds.pid;
  }

  return InstallHandlers(client_sock.release(), handler_pid);
}

// static
std::vector<std::string> WrenfoldClient::BuildHandlerArgvStrings(
    const std::string& handler,
    const std::string& database,
    const std::string& metrics_dir,
    const std::string& url,
    const std::string& http_proxy,
    const std::map<std::string, std::string>& annotations,
    const std::vector<std::string>& arguments,
    const std::vector<std::string>& attachments,
    const std::string& crash_reporter,
    const std::string& crash_envelope) {
  std::vector<std::string> argv;
  argv.push_back(handler);
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  if (!database.empty()) {
    argv.push_back(FormatArgumentString("database", database));
  }
  if (!metrics_dir.empty()) {
    argv.push_back(FormatArgumentString("metrics-dir", metrics_dir));
  }
  if (!url.empty()) {
    argv.push_back(FormatArgumentString("url", url));
  }
  if (!http_proxy.empty()) {
    argv.push_back(FormatArgumentString("http-proxy", http_proxy));
  }
  for (const auto& [key, value] : annotations) {
    argv.push_back(FormatArgumentString("annotation", key + "=" + value));
  }
  for (const std::string& attachment : attachments) {
    argv.push_back(FormatArgumentString("attachment", attachment));
  }
  if (!crash_reporter.empty()) {
    argv.push_back(
        FormatArgumentString("crash-reporter", crash_reporter));
  }
  if (!crash_envelope.empty()) {
    argv.push_back(
        FormatArgumentString("crash-envelope", crash_envelope));
  }
  return argv;
}

bool WrenfoldClient::SetHandlerSocket(int sock, pid_t pid) {
  return InstallHandlers(sock, pid);
}

bool WrenfoldClient::InstallHandlers(int sock, pid_t pid) {
  if (pid > 0) {
    AllowHandlerToTrace(pid);
  }

  RequestCrashDumpHandler* const handler = RequestCrashDumpHandler::Get();
  handler->SetHandlerSocket(ScopedFileHandle(sock), pid);

  InitializeSignalStackForThread();

  return handler->Install(&unhandled_signals_);
}

// static
bool WrenfoldClient::GetHandlerSocket(int* sock, pid_t* pid) {
  const RequestCrashDumpHandler* const handler = RequestCrashDumpHandler::Get();
  if (handler->handler_socket() < 0) {
    return false;
  }
  if (sock) {
    *sock = handler->handler_socket();
  }
  if (pid) {
    *pid = handler->handler_pid();
  }
  return true;
}

// static
bool WrenfoldClient::StartHandlerForClient(
    const std::string& handler,
    const std::string& database,
    const std::string& metrics_dir,
    const std::string& url,
    const std::string& http_proxy,
    const std::map<std::string, std::string>& annotations,
    const std::vector<std::string>& arguments,
    int socket) {
  if (!MayStartHandlerHere()) {
    return false;
  }
  std::vector<std::string> argv = BuildHandlerArgvStrings(
      handler, database, metrics_dir, url, http_proxy, annotations, arguments);
  argv.push_back(FormatArgumentInt("initial-client-fd", socket));
  return SpawnSubprocess(argv, nullptr, socket, false, nullptr);
}

bool WrenfoldClient::StartHandlerAtCrash(
    const std::string& handler,
    const std::string& database,
    const std::string& metrics_dir,
    const std::string& url,
    const std::string& http_proxy,
    const std::map<std::string, std::string>& annotations,
    const std::vector<std::string>& arguments,
    const std::vector<std::string>& attachments) {
  if (!MayStartHandlerHere()) {
    return false;
  }
  LaunchAtCrashHandler* const launcher = LaunchAtCrashHandler::Get();
  launcher->SetArguments(BuildHandlerArgvStrings(handler,
                                                 database,
                                                 metrics_dir,
                                                 url,
                                                 http_proxy,
                                                 annotations,
                                                 arguments,
                                                 attachments));
  InitializeSignalStackForThread();
  return launcher->Install(&unhandled_signals_);
}

// static
void WrenfoldClient::DumpWithoutCrash(NativeCPUContext* context) {
  SignalHandler* const handler = SignalHandler::Get();
  if (!handler) {
    LOG(WARNING) << "no crash handler installed";
    return;
  }
  handler->DumpWithoutCrash(context);
}

// static
void WrenfoldClient::CrashWithoutDump(const std::string& message) {
  if (SignalHandler* const handler = SignalHandler::Get()) {
    handler->DisableAndWakeThreads();
  }
  LOG(FATAL) << message;
  abort();  // not reached: a fatal line ends the process
}

// static
void WrenfoldClient::SetFirstChanceExceptionHandler(
    FirstChanceHandler handler) {
  SignalHandler::SetFirstChanceHandler(handler);
}

// static
void WrenfoldClient::SetLastChanceExceptionHandler(LastChanceHandler handler) {
  SignalHandler::SetLastChanceHandler(handler);
}

void WrenfoldClient::SetUnhandledSignals(const std::set<int>& signals) {
  unhandled_signals_ = signals;
}

// static
void WrenfoldClient::AddAttachment(const std::string& attachment) {
  int sock;
  if (!GetHandlerSocket(&sock, nullptr)) {
    LOG(WARNING) << "no handler socket";
    return;
  }
  ExceptionHandlerClient(sock, true).AddAttachment(base::FilePath(attachment));
}

// static
void WrenfoldClient::RemoveAttachment(const std::string& attachment) {
  int sock;
  if (!GetHandlerSocket(&sock, nullptr)) {
    LOG(WARNING) << "no handler socket";
    return;
  }
  ExceptionHandlerClient(sock, true).RemoveAttachment(base::FilePath(attachment));
}

}  // namespace wrenfold
