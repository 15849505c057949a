// Copyright 2026 The Wrenfold Authors

#include "handler/linux/exception_handler_server.h"

#include <errno.h>
#include <malloc.h>
#include <signal.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/linux/proc_task_reader.h"
#include "util/linux/socket.h"

namespace wrenfold {

namespace {

using ClientToServerMessage = ExceptionHandlerProtocol::ClientToServerMessage;
using ServerToClientMessage = ExceptionHandlerProtocol::ServerToClientMessage;

// Logs the pending error of |sock| as "EPOLLERR".
void LogSocketError(int sock) {
  int err;
  socklen_t err_len = sizeof(err);
  if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) {
    PLOG(ERROR) << "getsockopt";
    return;
  }
  errno = err;
  PLOG(ERROR) << "EPOLLERR";
}

// Sends the dump-done signal to thread |tid| of |pid|.
void WakeThread(pid_t pid, pid_t tid) {
  if (syscall(SYS_tgkill, pid, tid, ExceptionHandlerProtocol::kDumpDoneSignal) !=
      0) {
    PLOG(ERROR) << "tgkill";
  }
}

// Wakes a client on a shared socket: thread |tid| of |pid|, or every thread
// of |pid| when |tid| is not a thread ID.
void SendSIGCONT(pid_t pid, pid_t tid) {
  if (tid > 0) {
    WakeThread(pid, tid);
    return;
  }

  std::vector<pid_t> threads;
  if (!ReadThreadIDs(pid, &threads)) {
    return;
  }
  for (pid_t thread : threads) {
    WakeThread(pid, thread);
  }
}

// Writes one 8-byte reply to a client socket. A client that has
// already gone away only makes this fail (EPIPE), without raising SIGPIPE in
// the handler.
// Sends a reply without ever waiting: a client that does not read its
// replies must not stop the handler from serving everyone else. A reply
// that finds the client's queue full is dropped with one line; the socket
// stays. Other failures mean the socket is unusable.
bool SendReply(int sock, ServerToClientMessage::Type type) {
  ServerToClientMessage message = {};
  message.type = type;
  const int result =
      UnixCredentialSocket::SendMsgNoWait(sock, &message, sizeof(message));
  if (result == EAGAIN) {
    LOG(WARNING) << "reply dropped: the client's queue is full";
    return true;
  }
  if (result != 0) {
    errno = result;
    PLOG(ERROR) << "sendmsg";
    return false;
  }
  return true;
}

// The sender of a request as it was when the request was read: the
// delegate makes sure, once connected, that it is still that process and
// user.
ClientIdentity IdentityOfSender(const ucred& creds) {
  ClientIdentity client;
  client.uid = creds.uid;
  client.gid = creds.gid;
  ReadProcessStartTime(creds.pid, &client.start_time);
  return client;
}

}  // namespace

ExceptionHandlerServer::ExceptionHandlerServer()
    : clients_(),
      shutdown_event_(),
      strategy_decider_(std::make_unique<PtraceStrategyDeciderImpl>()),
      delegate_(nullptr),
      pollfd_(),
      keep_running_(true) {}

ExceptionHandlerServer::~ExceptionHandlerServer() = default;

void ExceptionHandlerServer::SetPtraceStrategyDecider(
    std::unique_ptr<PtraceStrategyDecider> decider) {
  strategy_decider_ = std::move(decider);
}

bool ExceptionHandlerServer::InitializeWithClient(ScopedFileHandle sock,
                                                  bool multiple_clients) {
  pollfd_.reset(epoll_create1(EPOLL_CLOEXEC));
  if (!pollfd_.is_valid()) {
    PLOG(ERROR) << "epoll_create1";
    return false;
  }

  shutdown_event_ = std::make_unique<Event>();
  shutdown_event_->type = Event::Type::kShutdown;
  shutdown_event_->fd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shutdown_event_->fd.is_valid()) {
    PLOG(ERROR) << "eventfd";
    return false;
  }

  epoll_event poll_event = {};
  poll_event.events = EPOLLIN;
  poll_event.data.ptr = shutdown_event_.get();
  if (epoll_ctl(pollfd_.get(),
                EPOLL_CTL_ADD,
                shutdown_event_->fd.get(),
                &poll_event) != 0) {
    PLOG(ERROR) << "epoll_ctl";
    return false;
  }

  return InstallClientSocket(std::move(sock),
                             multiple_clients
                                 ? Event::Type::kSharedSocketMessage
                                 : Event::Type::kClientMessage);
}

void ExceptionHandlerServer::Run(Delegate* delegate) {
  delegate_ = delegate;

  while (keep_running_.load() && !clients_.empty()) {
    epoll_event poll_event;
    int res = HANDLE_EINTR(epoll_wait(pollfd_.get(), &poll_event, 1, -1));
    if (res < 0) {
      PLOG(ERROR) << "epoll_wait";
      return;
    }
    if (res == 0) {
      continue;
    }

    Event* event = static_cast<Event*>(poll_event.data.ptr);
    if (event->type == Event::Type::kShutdown) {
      if (poll_event.events & EPOLLERR) {
        LogSocketError(event->fd.get());
      }
      keep_running_.store(false);
    } else {
      HandleEvent(event, poll_event.events);
    }
  }
}

void ExceptionHandlerServer::Stop() {
  keep_running_.store(false);
  if (shutdown_event_ && shutdown_event_->fd.is_valid()) {
    uint64_t value = 1;
    LoggingWriteFile(shutdown_event_->fd.get(), &value, sizeof(value));
  }
}

void ExceptionHandlerServer::HandleEvent(Event* event, uint32_t event_type) {
  if (event_type & EPOLLERR) {
    LogSocketError(event->fd.get());
    UninstallClientSocket(event);
    return;
  }

  // A client that sent a last message and hung up is read before it is
  // dropped.
  if (event_type & EPOLLIN) {
    if (!ReceiveClientMessage(event)) {
      UninstallClientSocket(event);
    }
    return;
  }

  if (event_type & (EPOLLHUP | EPOLLRDHUP)) {
    UninstallClientSocket(event);
    return;
  }

  LOG(ERROR) << "Unexpected event 0x" << std::hex << event_type;
}

bool ExceptionHandlerServer::InstallClientSocket(ScopedFileHandle socket,
                                                 Event::Type type) {
  int optval;
  socklen_t optlen = sizeof(optval);
  if (getsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &optval, &optlen) !=
      0) {
    PLOG(ERROR) << "getsockopt";
    return false;
  }
  if (!optval) {
    optval = 1;
    optlen = sizeof(optval);
    if (setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &optval, optlen) !=
        0) {
      PLOG(ERROR) << "setsockopt";
      return false;
    }
  }

  const int fd = socket.get();
  if (clients_.find(fd) != clients_.end()) {
    LOG(ERROR) << "duplicate descriptor";
    // The number is owned by the installed entry already; closing it here
    // would take that client's socket away.
    (void)socket.release();
    return false;
  }

  auto event = std::make_unique<Event>();
  event->type = type;
  event->fd = std::move(socket);
  Event* event_ptr = event.get();
  clients_[fd] = std::move(event);

  epoll_event poll_event = {};
  poll_event.events = EPOLLIN | EPOLLRDHUP;
  poll_event.data.ptr = event_ptr;
  if (epoll_ctl(pollfd_.get(), EPOLL_CTL_ADD, fd, &poll_event) != 0) {
    PLOG(ERROR) << "epoll_ctl";
    clients_.erase(fd);
    return false;
  }

  return true;
}

bool ExceptionHandlerServer::UninstallClientSocket(Event* event) {
  const int fd = event->fd.get();
  if (epoll_ctl(pollfd_.get(), EPOLL_CTL_DEL, fd, nullptr) != 0) {
    PLOG(ERROR) << "epoll_ctl";
    return false;
  }

  if (clients_.erase(fd) != 1) {
    LOG(ERROR) << "event not found";
    return false;
  }
  return true;
}

bool ExceptionHandlerServer::ReceiveClientMessage(Event* event) {
  // Every process of an application may hold the shared socket, so one bad
  // message there is skipped (it has been consumed and logged) rather than
  // ending reporting for all of them. A dedicated socket serves one client,
  // which is dropped.
  const bool shared = event->type == Event::Type::kSharedSocketMessage;
  ClientToServerMessage message;
  ucred creds;
  switch (UnixCredentialSocket::ReceiveMsg(
      event->fd.get(), &message, sizeof(message), &creds)) {
    case UnixCredentialSocket::ReceiveResult::kOk:
      break;
    case UnixCredentialSocket::ReceiveResult::kMalformed:
      return shared;
    case UnixCredentialSocket::ReceiveResult::kClosed:
    case UnixCredentialSocket::ReceiveResult::kError:
      return false;
  }

  switch (message.type) {
    case ClientToServerMessage::kTypeCheckCredentials:
      return SendReply(event->fd.get(), ServerToClientMessage::kTypeCredentials);

    case ClientToServerMessage::kTypeCrashDumpRequest: {
      const bool handled = HandleCrashDumpRequest(
          creds,
          message.client_info,
          message.requesting_thread_stack_address,
          event->fd.get(),
          event->type == Event::Type::kSharedSocketMessage);
      // A capture allocates in proportion to the client (its threads,
      // modules and mappings). Once the client has its answer, that memory
      // goes back to the system: the handler idles for the rest of the
      // application's life.
      malloc_trim(0);
      return handled;
    }

    case ClientToServerMessage::kTypeAddAttachment:
    case ClientToServerMessage::kTypeRemoveAttachment:
      return HandleAttachmentMessage(creds, message);
  }

  LOG(ERROR) << "Unknown message type";
  return shared;
}

bool ExceptionHandlerServer::HandleAttachmentMessage(
    const ucred& creds,
    const ClientToServerMessage& message) {
  // Attached files are copied into reports with the handler's rights, so only
  // a sender that could read them itself may name them.
  if (creds.uid != 0 && creds.uid != geteuid()) {
    LOG(WARNING) << "attachment from uid " << creds.uid << " ignored";
    return true;
  }

  const char* path = message.attachment_info.path;
  const size_t path_size = sizeof(message.attachment_info.path);
  const size_t path_length = strnlen(path, path_size);
  if (path_length == path_size) {
    LOG(WARNING) << "attachment path not terminated, ignored";
    return true;
  }
  if (path_length == 0) {
    LOG(WARNING) << "empty attachment path, ignored";
    return true;
  }

  const base::FilePath attachment(std::string(path, path_length));
  if (message.type == ClientToServerMessage::kTypeAddAttachment) {
    delegate_->AddAttachment(attachment);
  } else {
    delegate_->RemoveAttachment(attachment);
  }
  return true;
}

bool ExceptionHandlerServer::HandleCrashDumpRequest(
    const ucred& creds,
    const ExceptionHandlerProtocol::ClientInformation& client_info,
    VMAddress requesting_thread_stack_address,
    int client_sock,
    bool multiple_clients) {
  const pid_t client_process_id = creds.pid;
  pid_t requesting_thread_id = -1;

  switch (
      strategy_decider_->ChooseStrategy(client_sock, multiple_clients, creds)) {
    case PtraceStrategyDecider::Strategy::kError:
      if (multiple_clients) {
        SendSIGCONT(client_process_id, requesting_thread_id);
      }
      return false;

    case PtraceStrategyDecider::Strategy::kNoPtrace:
      if (multiple_clients) {
        SendSIGCONT(client_process_id, requesting_thread_id);
        return true;
      }
      return SendReply(client_sock, ServerToClientMessage::kTypeCrashDumpFailed);

    case PtraceStrategyDecider::Strategy::kDirectPtrace: {
      // A failed capture still ends the client's wait, but is not reported
      // as a success.
      const ClientIdentity client = IdentityOfSender(creds);
      const bool dumped =
          delegate_->HandleException(client_process_id,
                                     client,
                                     client_info,
                                     requesting_thread_stack_address,
                                     &requesting_thread_id);
      if (multiple_clients) {
        SendSIGCONT(client_process_id, requesting_thread_id);
        return true;
      }
      return SendReply(client_sock,
                       dumped ? ServerToClientMessage::kTypeCrashDumpComplete
                              : ServerToClientMessage::kTypeCrashDumpFailed);
    }

    case PtraceStrategyDecider::Strategy::kUseBroker:
      // A broker talks over the client's own socket, which a shared socket is
      // not; wake the client rather than leave it waiting.
      if (multiple_clients) {
        LOG(ERROR) << "broker on a shared socket";
        SendSIGCONT(client_process_id, requesting_thread_id);
        return false;
      }
      return SendReply(
          client_sock,
          delegate_->HandleExceptionWithBroker(client_process_id,
                                               IdentityOfSender(creds),
                                               client_info,
                                               client_sock)
              ? ServerToClientMessage::kTypeCrashDumpComplete
              : ServerToClientMessage::kTypeCrashDumpFailed);
  }

  NOTREACHED();
  return false;
}

}  // namespace wrenfold
