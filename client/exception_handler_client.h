// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_EXCEPTION_HANDLER_CLIENT_H_
#define WRENFOLD_CLIENT_EXCEPTION_HANDLER_CLIENT_H_

#include <errno.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "base/files/file_path.h"
#include "protocol/exception_handler_protocol.h"
#include "protocol/address_types.h"

namespace wrenfold {

// The application's half of the exchanges with a handler over a credential
// socket. Everything that a crash signal handler calls (RequestCrashDump and
// what it uses) makes only system calls and logs nothing; failures come back
// as errno values.
class ExceptionHandlerClient {
 public:
  // |sock| is the application's end of the socket and is not owned.
  // |multiple_clients| tells that the handler serves it as a socket shared by
  // several clients: a dump request is then answered by the signal
  // ExceptionHandlerProtocol::kDumpDoneSignal, never by a message.
  ExceptionHandlerClient(int sock, bool multiple_clients);
  ExceptionHandlerClient(const ExceptionHandlerClient&) = delete;
  ExceptionHandlerClient& operator=(const ExceptionHandlerClient&) = delete;
  ~ExceptionHandlerClient();

  // Asks the handler for a reply and stores the kernel's credentials of that
  // reply (the handler's process, user and group IDs) in |creds|. Logs and
  // returns false on failure. Not for signal handlers.
  bool GetHandlerCredentials(ucred* creds);

  // Asks for a dump of this process, with a local variable's address as the
  // requesting thread's stack address, and waits until the handler is done
  // (on a shared socket at most kSharedWaitSeconds). Returns 0 or an errno
  // value. Signal-safe.
  int RequestCrashDump(const ExceptionHandlerProtocol::ClientInformation& info);

  // Allows |pid| to trace this process. Returns 0 at once when |pid| is the
  // tracer already recorded (none is recorded to begin with, which -1
  // stands for), EPERM when setting a tracer has been refused with
  // SetCanSetPtracer(false), otherwise 0 or the errno value of
  // prctl(PR_SET_PTRACER). Signal-safe.
  int SetPtracer(pid_t pid);

  // Whether SetPtracer() may change the tracer at all.
  void SetCanSetPtracer(bool can_set_ptracer);

  // Names a file for the handler to attach to future reports, or to stop
  // attaching. One message, no answer; a path longer than the message holds
  // is cut. A failed send is not reported.
  void AddAttachment(const base::FilePath& path);
  void RemoveAttachment(const base::FilePath& path);

  // How long a client on a shared socket waits for the handler's signal.
  static constexpr int kSharedWaitSeconds = 5;

 private:
  int SendCrashDumpRequest(
      const ExceptionHandlerProtocol::ClientInformation& info,
      VMAddress stack_pointer);
  int SignalCrashDump(const ExceptionHandlerProtocol::ClientInformation& info,
                      VMAddress stack_pointer);
  int WaitForCrashDumpComplete();
  // Answers kTypeForkBroker: forks a PtraceBroker that serves this process
  // to the handler over the socket, and waits until it has ended. Returns 0
  // to go on waiting for the handler's answer, or what ends the wait: an
  // errno value, or the broker's wait status when it is not 0.
  int ForkBroker();
  void SendAttachmentMessage(
      ExceptionHandlerProtocol::ClientToServerMessage::Type type,
      const base::FilePath& path);

  int server_sock_;
  pid_t ptracer_;
  bool can_set_ptracer_;
  bool multiple_clients_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_EXCEPTION_HANDLER_CLIENT_H_
