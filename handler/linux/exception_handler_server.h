// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_LINUX_EXCEPTION_HANDLER_SERVER_H_
#define WRENFOLD_HANDLER_LINUX_EXCEPTION_HANDLER_SERVER_H_

#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <unordered_map>

#include "base/files/file_path.h"
#include "handler/linux/ptrace_strategy_decider.h"
#include "handler/linux/client_identity.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "protocol/address_types.h"
#include "util/misc/uuid.h"

namespace wrenfold {

// The handler's event loop: watches the client sockets and a shutdown event
// with epoll, reads one ClientToServerMessage at a time and dispatches it.
// Everything runs on the thread that calls Run(); requests are served one
// after another. The client's process and user IDs are always taken from the
// kernel's credentials of the packet, never from the message.
class ExceptionHandlerServer {
 public:
  // Does the actual work for the server.
  class Delegate {
   public:
    // Captures the client by tracing it directly. On return
    // |*requesting_thread_id| names the thread whose stack holds
    // |requesting_thread_stack_address|, or stays -1.
    // |client| is who sent the request; the delegate checks, once it has
    // attached, that the process is still that sender.
    virtual bool HandleException(
        pid_t client_process_id,
        const ClientIdentity& client,
        const ExceptionHandlerProtocol::ClientInformation& info,
        VMAddress requesting_thread_stack_address = 0,
        pid_t* requesting_thread_id = nullptr,
        UUID* local_report_id = nullptr) = 0;

    // Captures the client through the broker it has forked on |broker_sock|.
    // |client| is who sent the request, checked as for HandleException()
    // with the client's files read through the broker.
    virtual bool HandleExceptionWithBroker(
        pid_t client_process_id,
        const ClientIdentity& client,
        const ExceptionHandlerProtocol::ClientInformation& info,
        int broker_sock,
        UUID* local_report_id = nullptr) = 0;

    // Adds or removes a file attached to future reports.
    virtual void AddAttachment(const base::FilePath& attachment) = 0;
    virtual void RemoveAttachment(const base::FilePath& attachment) = 0;

   protected:
    ~Delegate() = default;
  };

  ExceptionHandlerServer();
  ExceptionHandlerServer(const ExceptionHandlerServer&) = delete;
  ExceptionHandlerServer& operator=(const ExceptionHandlerServer&) = delete;
  // Closes the epoll descriptor, the shutdown event and every client socket.
  ~ExceptionHandlerServer();

  // Replaces the strategy decider (for tests). Call before Run().
  void SetPtraceStrategyDecider(std::unique_ptr<PtraceStrategyDecider> decider);

  // Creates the epoll descriptor and the shutdown event and installs |sock|,
  // a dedicated client socket, or one shared by several clients when
  // |multiple_clients|. Called once. Returns false after a log line.
  bool InitializeWithClient(ScopedFileHandle sock, bool multiple_clients);

  // Serves clients until none is left, Stop() is called, or waiting fails.
  void Run(Delegate* delegate);

  // Ends Run() soon; may be called from any thread.
  void Stop();

 private:
  struct Event {
    enum class Type {
      // The shutdown event.
      kShutdown = 0,
      // A socket that belongs to one client.
      kClientMessage = 1,
      // A socket shared by several clients.
      kSharedSocketMessage = 2,
    };

    Type type;
    ScopedFileHandle fd;
  };

  bool InstallClientSocket(ScopedFileHandle socket, Event::Type type);
  bool UninstallClientSocket(Event* event);
  void HandleEvent(Event* event, uint32_t event_type);
  bool ReceiveClientMessage(Event* event);
  bool HandleCrashDumpRequest(
      const ucred& creds,
      const ExceptionHandlerProtocol::ClientInformation& client_info,
      VMAddress requesting_thread_stack_address,
      int client_sock,
      bool multiple_clients);
  bool HandleAttachmentMessage(
      const ucred& creds,
      const ExceptionHandlerProtocol::ClientToServerMessage& message);

  std::unordered_map<int, std::unique_ptr<Event>> clients_;
  std::unique_ptr<Event> shutdown_event_;
  std::unique_ptr<PtraceStrategyDecider> strategy_decider_;
  Delegate* delegate_;
  ScopedFileHandle pollfd_;
  std::atomic<bool> keep_running_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_LINUX_EXCEPTION_HANDLER_SERVER_H_
