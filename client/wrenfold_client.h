// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_WRENFOLD_CLIENT_H_
#define WRENFOLD_CLIENT_WRENFOLD_CLIENT_H_

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "wrenfold_export.h"

namespace wrenfold {

// The processor state that DumpWithoutCrash() reports, as getcontext()
// fills it.
using NativeCPUContext = ucontext_t;

// Starts a handler for this process and installs the signal handlers that
// ask it for a dump when the process crashes.
//
// A process handles one crash: the first thread to take a crash signal asks
// for the dump, any other thread that crashes meanwhile waits for it (at most
// a few seconds), and then each signal takes the action that was installed
// before (by default, ending the process by that signal). The installed
// handlers, and the socket to the handler, stay for the life of the process,
// also after this object is destroyed.
//
// Every thread gets an alternate signal stack, so that a stack overflow can
// be reported too: the calling thread in StartHandler() or
// SetHandlerSocket(), and every thread started afterwards through
// pthread_create(), which this library replaces for the process. Threads
// that were running before must call InitializeSignalStackForThread()
// themselves.
class WRENFOLD_EXPORT WrenfoldClient {
 public:
  // Called on the crashing thread with the signal number, its information
  // and the interrupted context (for DumpWithoutCrash(), a made-up signal
  // numbered -1). Runs in a signal handler: only async-signal-safe calls.
  //
  // A first-chance handler runs before the dump; returning true means the
  // signal has been dealt with, and neither a dump nor the previous action
  // follows. A last-chance handler runs after the dump; returning true
  // means the signal is not passed on to the previous action.
  using FirstChanceHandler = bool (*)(int, siginfo_t*, ucontext_t*);
  using LastChanceHandler = bool (*)(int, siginfo_t*, ucontext_t*);

  WrenfoldClient();
  WrenfoldClient(const WrenfoldClient&) = delete;
  WrenfoldClient& operator=(const WrenfoldClient&) = delete;
  ~WrenfoldClient();

  // Starts the handler program |handler| detached from this process, with a
  // new socket to it, and installs the crash signal handlers. |database| is
  // the report database; the other arguments become handler options (see
  // BuildHandlerArgvStrings()), and |wait_for_upload| adds
  // "--wait-for-upload". |restartable|, |asynchronous_start| and
  // |screenshot| are accepted for compatibility and have no effect.
  //
  // Returns false, having installed nothing, when the socket, the start or
  // the exchange with the handler fails; otherwise the result of installing
  // the signal handlers.
  bool StartHandler(const std::string& handler,
                    const std::string& database,
                    const std::string& metrics_dir,
                    const std::string& url,
                    const std::string& http_proxy,
                    const std::map<std::string, std::string>& annotations,
                    const std::vector<std::string>& arguments,
                    bool restartable,
                    bool asynchronous_start,
                    const std::vector<std::string>& attachments,
                    const std::string& screenshot = std::string(),
                    bool wait_for_upload = false,
                    const std::string& crash_reporter = std::string(),
                    const std::string& crash_envelope = std::string());

  // The handler's command line without the socket: |handler|, then
  // |arguments| as they are, then "--database=", "--metrics-dir=", "--url=",
  // "--http-proxy=" for those that are not empty, one "--annotation=KEY=VALUE"
  // per annotation in key order, one "--attachment=" per attachment in
  // order, then "--crash-reporter=" and "--crash-envelope=" when not empty.
  static std::vector<std::string> BuildHandlerArgvStrings(
      const std::string& handler,
      const std::string& database,
      const std::string& metrics_dir,
      const std::string& url,
      const std::string& http_proxy,
      const std::map<std::string, std::string>& annotations,
      const std::vector<std::string>& arguments,
      const std::vector<std::string>& attachments = {},
      const std::string& crash_reporter = std::string(),
      const std::string& crash_envelope = std::string());

  // Installs the crash signal handlers for a handler that already runs and
  // serves |sock| as a shared client connection. Takes ownership of |sock|
  // (a previous socket is closed). |pid| is the handler's process ID,
  // allowed to trace this process when above 0. Returns the result of
  // installing the signal handlers.
  bool SetHandlerSocket(int sock, pid_t pid);

  // The socket and handler process ID in use. False when there is none.
  static bool GetHandlerSocket(int* sock, pid_t* pid);

  // Starts |handler| serving |socket|, another process's dedicated
  // connection, with the command line of BuildHandlerArgvStrings() and
  // "--initial-client-fd". Installs nothing in this process.
  static bool StartHandlerForClient(
      const std::string& handler,
      const std::string& database,
      const std::string& metrics_dir,
      const std::string& url,
      const std::string& http_proxy,
      const std::map<std::string, std::string>& annotations,
      const std::vector<std::string>& arguments,
      int socket);

  // Installs crash signal handlers that start the handler only when this
  // process crashes, as a child that dumps its parent and exits. Until then
  // no handler runs.
  bool StartHandlerAtCrash(
      const std::string& handler,
      const std::string& database,
      const std::string& metrics_dir,
      const std::string& url,
      const std::string& http_proxy,
      const std::map<std::string, std::string>& annotations,
      const std::vector<std::string>& arguments,
      const std::vector<std::string>& attachments = {});

  // Gives the calling thread an alternate signal stack, unless it has one
  // large enough. The stack is freed when the thread ends.
  static bool InitializeSignalStackForThread();

  // Asks the handler for a report of this process as it is, with |context|
  // as the state of the requesting thread, and returns once the handler is
  // done (or has not answered within a few seconds). Nothing happens without
  // an installed handler.
  static void DumpWithoutCrash(NativeCPUContext* context);

  // Ends the process with a fatal log line carrying |message|, without a
  // dump. Threads waiting for a dump are let go.
  [[noreturn]] static void CrashWithoutDump(const std::string& message);

  static void SetFirstChanceExceptionHandler(FirstChanceHandler handler);
  static void SetLastChanceExceptionHandler(LastChanceHandler handler);

  // Signals that the next StartHandler() or SetHandlerSocket() on this
  // object leaves alone.
  void SetUnhandledSignals(const std::set<int>& unhandled_signals);

  // Adds or removes a file that the handler attaches to the reports it
  // writes from now on. Nothing happens without a handler socket.
  static void AddAttachment(const std::string& attachment);
  static void RemoveAttachment(const std::string& attachment);

 private:
  bool InstallHandlers(int sock, pid_t pid);

  std::set<int> unhandled_signals_;
};

}  // namespace wrenfold

// Asks for a report of the calling process where this is written, and
// carries on.
#define WRENFOLD_DUMP_WITHOUT_CRASH()                          \
  do {                                                         \
    ::wrenfold::NativeCPUContext wrenfold_context;             \
    if (getcontext(&wrenfold_context) == 0) {                  \
      ::wrenfold::WrenfoldClient::DumpWithoutCrash(&wrenfold_context); \
    }                                                          \
  } while (false)

#endif  // WRENFOLD_CLIENT_WRENFOLD_CLIENT_H_
