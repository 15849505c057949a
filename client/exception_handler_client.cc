// Copyright 2026 The Wrenfold Authors

#include "client/exception_handler_client.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/logging.h"
#include "util/linux/ptrace_broker.h"
#include "util/linux/socket.h"

namespace wrenfold {

namespace {

using ClientInformation = ExceptionHandlerProtocol::ClientInformation;
using ClientToServerMessage = ExceptionHandlerProtocol::ClientToServerMessage;
using ServerToClientMessage = ExceptionHandlerProtocol::ServerToClientMessage;

// The kernel's signal set is 64 bits wide, not glibc's 1024.
constexpr size_t kKernelSigsetSize = _NSIG / 8;

// read() and write() of exactly |size| bytes by direct system calls,
// repeated on EINTR. Return false with errno set on failure, or with errno 0
// on a short transfer (the peer closed the connection).
bool ReadExactly(int fd, void* buf, size_t size) {
  ssize_t n;
  do {
    n = syscall(SYS_read, fd, buf, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return false;
  }
  if (static_cast<size_t>(n) != size) {
    errno = 0;
    return false;
  }
  return true;
}

bool WriteStatus(int fd, ExceptionHandlerProtocol::Errno status) {
  ssize_t n;
  do {
    n = syscall(SYS_write, fd, &status, sizeof(status));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return false;
  }
  if (static_cast<size_t>(n) != sizeof(status)) {
    errno = 0;
    return false;
  }
  return true;
}

}  // namespace

ExceptionHandlerClient::ExceptionHandlerClient(int sock, bool multiple_clients)
    : server_sock_(sock),
      ptracer_(-1),
      can_set_ptracer_(true),
      multiple_clients_(multiple_clients) {}

ExceptionHandlerClient::~ExceptionHandlerClient() = default;

bool ExceptionHandlerClient::GetHandlerCredentials(ucred* creds) {
  ClientToServerMessage message;
  message.type = ClientToServerMessage::kTypeCheckCredentials;
  const int result =
      UnixCredentialSocket::SendMsg(server_sock_, &message, sizeof(message));
  if (result != 0) {
    errno = result;
    PLOG(ERROR) << "sendmsg";
    return false;
  }

  ServerToClientMessage reply;
  if (!UnixCredentialSocket::RecvMsg(
          server_sock_, &reply, sizeof(reply), creds)) {
    // RecvMsg() says nothing when the handler closed the connection; that
    // end-of-file stays readable, so it can be told apart here.
    char byte;
    if (recv(server_sock_, &byte, sizeof(byte), MSG_PEEK | MSG_DONTWAIT) ==
        0) {
      LOG(ERROR) << "handler closed the connection";
    }
    return false;
  }
  return true;
}

int ExceptionHandlerClient::RequestCrashDump(const ClientInformation& info) {
  // Any address inside this thread's stack tells the handler which thread
  // asked.
  int stack_marker;
  const VMAddress stack_pointer = reinterpret_cast<VMAddress>(&stack_marker);

  if (multiple_clients_) {
    return SignalCrashDump(info, stack_pointer);
  }

  const int result = SendCrashDumpRequest(info, stack_pointer);
  if (result != 0) {
    return result;
  }
  return WaitForCrashDumpComplete();
}

int ExceptionHandlerClient::SetPtracer(pid_t pid) {
  if (pid == ptracer_) {
    return 0;
  }
  if (!can_set_ptracer_) {
    return EPERM;
  }
  if (syscall(SYS_prctl, PR_SET_PTRACER, pid, 0, 0, 0) == 0) {
    return 0;
  }
  return errno;
}

void ExceptionHandlerClient::SetCanSetPtracer(bool can_set_ptracer) {
  can_set_ptracer_ = can_set_ptracer;
}

void ExceptionHandlerClient::AddAttachment(const base::FilePath& path) {
  SendAttachmentMessage(ClientToServerMessage::kTypeAddAttachment, path);
}

void ExceptionHandlerClient::RemoveAttachment(const base::FilePath& path) {
  SendAttachmentMessage(ClientToServerMessage::kTypeRemoveAttachment, path);
}

void ExceptionHandlerClient::SendAttachmentMessage(
    ClientToServerMessage::Type type,
    const base::FilePath& path) {
  ClientToServerMessage message;
  message.type = type;
  snprintf(message.attachment_info.path,
           sizeof(message.attachment_info.path),
           "%s",
           path.value().c_str());
  UnixCredentialSocket::SendMsg(server_sock_, &message, sizeof(message));
}

int ExceptionHandlerClient::SendCrashDumpRequest(const ClientInformation& info,
                                                 VMAddress stack_pointer) {
  ClientToServerMessage message;
  message.version = ExceptionHandlerProtocol::kVersion;
  message.type = ClientToServerMessage::kTypeCrashDumpRequest;
  message.requesting_thread_stack_address = stack_pointer;
  message.client_info = info;
  // A handler whose queue is full (it may be stuck, or flooded by another
  // process) must not hold the crashed process for good.
  return UnixCredentialSocket::SendMsgWithTimeout(
      server_sock_, &message, sizeof(message), kSharedWaitSeconds * 1000);
}

int ExceptionHandlerClient::WaitForCrashDumpComplete() {
  errno = 0;
  while (true) {
    ServerToClientMessage message;
    if (!ReadExactly(server_sock_, &message, sizeof(message))) {
      return errno;
    }

    switch (message.type) {
      case ServerToClientMessage::kTypeSetPtracer:
        if (!WriteStatus(server_sock_, SetPtracer(message.pid))) {
          return errno;
        }
        break;

      case ServerToClientMessage::kTypeForkBroker: {
        const int result = ForkBroker();
        if (result != 0) {
          return result;
        }
        break;
      }

      case ServerToClientMessage::kTypeCrashDumpComplete:
      case ServerToClientMessage::kTypeCrashDumpFailed:
        return 0;

      case ServerToClientMessage::kTypeCredentials:
      default:
        break;
    }
  }
}

int ExceptionHandlerClient::ForkBroker() {
  // The broker's end must be collected here, not by a handler of the
  // application's.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &default_action, nullptr);

  // A plain fork system call: the library's fork() runs the application's
  // fork handlers and takes the allocator's locks, which the crashed thread
  // may hold.
  const pid_t pid = static_cast<pid_t>(syscall(SYS_fork));
  if (pid < 0) {
    return WriteStatus(server_sock_, errno) ? 0 : errno;
  }

  if (pid == 0) {
    // The broker: this copy of the crashed process never returns into it.
    if (!WriteStatus(server_sock_, 0)) {
      _exit(errno != 0 ? errno : EPIPE);
    }
    PtraceBroker broker(server_sock_,
                        static_cast<pid_t>(syscall(SYS_getppid)),
                        sizeof(void*) == 8);
    _exit(broker.Run());
  }

  int status;
  pid_t waited;
  do {
    waited = static_cast<pid_t>(
        syscall(SYS_wait4, pid, &status, __WALL, nullptr));
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    return errno;
  }
  // A broker that did not end cleanly leaves the socket out of step: the
  // handler's final answer cannot be told from the broker's traffic.
  return status;
}

int ExceptionHandlerClient::SignalCrashDump(const ClientInformation& info,
                                            VMAddress stack_pointer) {
  // Blocked first, so that a handler that answers before this thread starts
  // waiting leaves the signal pending rather than lost.
  uint64_t dump_done = uint64_t{1} << (ExceptionHandlerProtocol::kDumpDoneSignal - 1);
  uint64_t old_mask;
  const bool blocked = syscall(SYS_rt_sigprocmask,
                               SIG_BLOCK,
                               &dump_done,
                               &old_mask,
                               kKernelSigsetSize) == 0;

  int result = SendCrashDumpRequest(info, stack_pointer);
  if (result == 0) {
    timespec timeout = {kSharedWaitSeconds, 0};
    siginfo_t siginfo;
    long rv;
    do {
      rv = syscall(SYS_rt_sigtimedwait,
                   &dump_done,
                   &siginfo,
                   &timeout,
                   kKernelSigsetSize);
    } while (rv < 0 && errno == EINTR);
    result = rv < 0 ? errno : 0;
  }

  if (blocked) {
    syscall(SYS_rt_sigprocmask,
            SIG_SETMASK,
            &old_mask,
            nullptr,
            kKernelSigsetSize);
  }
  return result;
}

}  // namespace wrenfold
