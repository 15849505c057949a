// Copyright 2026 The Wrenfold Authors

#include "handler/linux/ptrace_strategy_decider.h"

#include <errno.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "util/file/file_io.h"
#include "util/file/filesystem.h"
#include "protocol/exception_handler_protocol.h"
#include "util/linux/socket.h"

namespace wrenfold {

namespace {

using Strategy = PtraceStrategyDecider::Strategy;

// How long the handler waits for a client's answer: as long as a client
// waits for the handler's.
constexpr int kClientAnswerTimeoutMs = 5000;

// Sends |message| to the client and reads its 4-byte status, waiting at most
// kClientAnswerTimeoutMs: a client that never answers must not hold the
// handler. The status is one packet of its own; a packet of another size is
// refused rather than read on from, which could wait for good. Returns false
// (after a log line) when any of it fails.
bool SendMessageAndReadStatus(
    int sock,
    const ExceptionHandlerProtocol::ServerToClientMessage& message,
    ExceptionHandlerProtocol::Errno* status) {
  if (!UnixCredentialSocket::LoggingSendMsg(sock, &message, sizeof(message)) ||
      !UnixCredentialSocket::LoggingWaitReadable(
          sock, kClientAnswerTimeoutMs, "the handler's request")) {
    return false;
  }
  const ssize_t size = HANDLE_EINTR(
      recv(sock, status, sizeof(*status), MSG_TRUNC | MSG_DONTWAIT));
  if (size < 0) {
    PLOG(ERROR) << "recv";
    return false;
  }
  if (size != static_cast<ssize_t>(sizeof(*status))) {
    LOG(ERROR) << "status of " << size << " bytes";
    return false;
  }
  return true;
}

// Asks the client to fork a broker that traces it on the handler's behalf.
Strategy TryForkingBroker(int client_sock) {
  ExceptionHandlerProtocol::ServerToClientMessage message = {};
  message.type =
      ExceptionHandlerProtocol::ServerToClientMessage::kTypeForkBroker;

  ExceptionHandlerProtocol::Errno status;
  if (!SendMessageAndReadStatus(client_sock, message, &status)) {
    return Strategy::kError;
  }
  if (status != 0) {
    errno = status;
    PLOG(ERROR) << "Handler Client ForkBroker";
    return Strategy::kNoPtrace;
  }
  return Strategy::kUseBroker;
}

}  // namespace

PtraceScope ParsePtraceScope(const std::string& contents) {
  if (contents.empty() || contents.back() != '\n') {
    LOG(ERROR) << "format error";
    return PtraceScope::kUnknown;
  }
  const std::string number = contents.substr(0, contents.size() - 1);

  int scope;
  if (!base::StringToInt(number, &scope)) {
    LOG(ERROR) << "format error";
    return PtraceScope::kUnknown;
  }

  if (scope < static_cast<int>(PtraceScope::kClassic) ||
      scope > static_cast<int>(PtraceScope::kNoAttach)) {
    LOG(ERROR) << "invalid ptrace scope";
    return PtraceScope::kUnknown;
  }
  return static_cast<PtraceScope>(scope);
}

PtraceScope GetPtraceScope(const base::FilePath& path) {
  // No Yama in the kernel: the classic rules apply.
  if (!IsRegularFile(path)) {
    return PtraceScope::kClassic;
  }

  std::string contents;
  if (!LoggingReadEntireFile(path, &contents)) {
    return PtraceScope::kUnknown;
  }
  return ParsePtraceScope(contents);
}

bool HaveCapSysPtrace() {
  __user_cap_header_struct cap_header = {};
  // Version 3 of the interface answers in two data words.
  __user_cap_data_struct cap_data[_LINUX_CAPABILITY_U32S_3] = {};

  cap_header.pid = getpid();
  cap_header.version = _LINUX_CAPABILITY_VERSION_3;
  if (syscall(SYS_capget, &cap_header, cap_data) != 0) {
    const int err = errno;
    PLOG(ERROR) << "capget";
    if (err == EINVAL) {
      LOG(ERROR) << "cap_header.version " << std::hex << cap_header.version;
    }
    return false;
  }

  static_assert(CAP_SYS_PTRACE == 19);
  return (cap_data[0].effective & (1u << CAP_SYS_PTRACE)) != 0;
}

PtraceStrategyDeciderImpl::PtraceStrategyDeciderImpl()
    : PtraceStrategyDeciderImpl(base::FilePath(kPtraceScopePath),
                                &HaveCapSysPtrace) {}

PtraceStrategyDeciderImpl::PtraceStrategyDeciderImpl(
    const base::FilePath& ptrace_scope_path,
    std::function<bool()> have_cap_sys_ptrace)
    : ptrace_scope_path_(ptrace_scope_path),
      have_cap_sys_ptrace_(std::move(have_cap_sys_ptrace)) {}

PtraceStrategyDeciderImpl::~PtraceStrategyDeciderImpl() = default;

Strategy PtraceStrategyDeciderImpl::ChooseStrategy(
    int sock,
    bool multiple_clients,
    const ucred& client_credentials) {
  if (client_credentials.pid < 1) {
    LOG(ERROR) << "invalid credentials";
    return Strategy::kNoPtrace;
  }

  switch (GetPtraceScope(ptrace_scope_path_)) {
    case PtraceScope::kClassic:
      if (getuid() == client_credentials.uid || have_cap_sys_ptrace_()) {
        return Strategy::kDirectPtrace;
      }
      return multiple_clients ? Strategy::kNoPtrace : TryForkingBroker(sock);

    case PtraceScope::kRestricted: {
      // On a shared socket nothing may be written; the client names the
      // handler as its tracer before it crashes.
      if (multiple_clients) {
        return Strategy::kDirectPtrace;
      }

      ExceptionHandlerProtocol::ServerToClientMessage message = {};
      message.type =
          ExceptionHandlerProtocol::ServerToClientMessage::kTypeSetPtracer;
      message.pid = getpid();

      ExceptionHandlerProtocol::Errno status;
      if (!SendMessageAndReadStatus(sock, message, &status)) {
        return Strategy::kError;
      }
      if (status == 0) {
        return Strategy::kDirectPtrace;
      }
      errno = status;
      PLOG(ERROR) << "Handler Client SetPtracer";
      return TryForkingBroker(sock);
    }

    case PtraceScope::kAdminOnly:
      if (have_cap_sys_ptrace_()) {
        return Strategy::kDirectPtrace;
      }
      [[fallthrough]];
    case PtraceScope::kNoAttach:
      LOG(WARNING) << "no ptrace";
      return Strategy::kNoPtrace;

    case PtraceScope::kUnknown:
      LOG(WARNING) << "Unknown ptrace scope";
      return Strategy::kError;
  }

  NOTREACHED();
  return Strategy::kError;
}

}  // namespace wrenfold
