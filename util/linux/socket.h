// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_SOCKET_H_
#define WRENFOLD_UTIL_LINUX_SOCKET_H_

#include <stddef.h>
#include <sys/socket.h>

#include <vector>

#include "util/file/file_io.h"

namespace wrenfold {

// Sequenced-packet Unix sockets whose every packet carries the sender's
// kernel-checked process, user and group IDs, and optionally descriptors.
// An application and its handler talk over one such pair.
class UnixCredentialSocket {
 public:
  UnixCredentialSocket() = delete;
  UnixCredentialSocket(const UnixCredentialSocket&) = delete;
  UnixCredentialSocket& operator=(const UnixCredentialSocket&) = delete;

  // At most this many descriptors travel with one message.
  static constexpr size_t kMaxSendRecvMsgFDs = 4;

  // Creates a connected socket pair with SO_PASSCRED on both ends. Both ends
  // are close-on-exec so that no program started later inherits a channel to
  // the other side; an end meant for a child process is handed on by number
  // after clearing the flag on it. The outputs are set only on success.
  static bool CreateCredentialSocketpair(ScopedFileHandle* s1,
                                         ScopedFileHandle* s2);

  // Sends |buf| as one packet, with |fd_count| descriptors from |fds|.
  // Returns 0 or the errno value of the failure; logs nothing (it is used
  // from signal handlers). More than kMaxSendRecvMsgFDs descriptors give
  // EINVAL without sending. A peer that has gone away gives EPIPE, never
  // SIGPIPE.
  static int SendMsg(int fd,
                     const void* buf,
                     size_t buf_size,
                     const int* fds = nullptr,
                     size_t fd_count = 0);

  // SendMsg without descriptors that logs a failure as "sendmsg". Used for
  // the fixed-size replies written to a client.
  static bool LoggingSendMsg(int fd, const void* buf, size_t buf_size);

  // Sends |buf| as one packet without waiting: EAGAIN when the peer's queue
  // is full. Logs nothing.
  static int SendMsgNoWait(int fd, const void* buf, size_t buf_size);

  // Sends |buf| as one packet, waiting at most |timeout_ms| milliseconds for
  // room in the peer's queue; ETIMEDOUT after that. Makes only system calls
  // and logs nothing, so a signal handler may use it.
  static int SendMsgWithTimeout(int fd,
                                const void* buf,
                                size_t buf_size,
                                int timeout_ms);

  // Waits at most |timeout_ms| milliseconds for |fd| to become readable (or
  // to report its peer gone). Logs a failure or the time-out as one line
  // naming |what|.
  static bool LoggingWaitReadable(int fd, int timeout_ms, const char* what);

  // How a receipt ended.
  enum class ReceiveResult {
    kOk,         // a well-formed packet with credentials
    kClosed,     // the peer closed the connection; nothing logged
    kMalformed,  // a packet of the wrong size or shape; consumed, one line
    kError,      // recvmsg failed; one line
  };

  // RecvMsg, telling a packet that was malformed (and is gone from the
  // queue, so the socket stays usable) from a socket that is not.
  static ReceiveResult ReceiveMsg(int fd,
                                  void* buf,
                                  size_t buf_size,
                                  ucred* creds,
                                  std::vector<ScopedFileHandle>* fds = nullptr);

  // Receives one packet of exactly |buf_size| bytes and the sender's
  // credentials. Descriptors that came with it are handed to |fds| (and are
  // close-on-exec), or closed when |fds| is null. A peer that closed the
  // connection makes it fail without a log line; every other failure logs one
  // line. On failure every received descriptor is closed.
  static bool RecvMsg(int fd,
                      void* buf,
                      size_t buf_size,
                      ucred* creds,
                      std::vector<ScopedFileHandle>* fds = nullptr);
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_SOCKET_H_
