// Copyright 2026 The Wrenfold Authors

#include "util/linux/socket.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace wrenfold {

namespace {

// Room for one credentials message and one message of kMaxSendRecvMsgFDs
// descriptors: CMSG_SPACE(12) + CMSG_SPACE(16) on x86-64.
constexpr size_t kControlBufferSize = 64;
// A receive that holds both a credentials message and the most descriptors must fit the buffer, so
// raising kMaxSendRecvMsgFDs beyond this room stops the build.
static_assert(CMSG_SPACE(sizeof(ucred)) +
                  CMSG_SPACE(sizeof(int) *
                             UnixCredentialSocket::kMaxSendRecvMsgFDs) <=
              kControlBufferSize);

// The control buffer must be aligned for cmsghdr.
union ControlBuffer {
  // Never read: it only gives the union the alignment of cmsghdr, so the headers that
  // CMSG_FIRSTHDR places in data are aligned.
  cmsghdr align;
  char data[kControlBufferSize];
};

// sendmsg() of |buf| and |fds| with |flags| (MSG_NOSIGNAL always: a closed
// peer fails the send instead of ending the process); 0 or the errno.
int SendWithFlags(int fd,
                  const void* buf,
                  size_t buf_size,
                  const int* fds,
                  size_t fd_count,
                  int flags) {
  iovec iov;
  iov.iov_base = const_cast<void*>(buf);
  iov.iov_len = buf_size;

  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;

  ControlBuffer control;
  // Control data is built only for descriptors. Callers keep fd_count within kMaxSendRecvMsgFDs:
  // SendMsg checks it, and SendMsgNoWait passes 0.
  if (fd_count > 0) {
    memset(&control, 0, sizeof(control));
    msg.msg_control = control.data;
    // Only the padded room for these descriptors is offered, so exactly one header fits. For
    // example, 3 descriptors give CMSG_SPACE(12) = 32 bytes on x86-64.
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
    memcpy(CMSG_DATA(cmsg), fds, sizeof(int) * fd_count);
  }

  if (HANDLE_EINTR(sendmsg(fd, &msg, MSG_NOSIGNAL | flags)) < 0) {
    // The error is returned as a value, so later calls such as logging cannot change it before the
    // caller tests it.
    return errno;
  }
  return 0;
}

bool EnablePassCred(int fd) {
  int optval = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &optval, sizeof(optval)) != 0) {
    PLOG(ERROR) << "setsockopt";
    return false;
  }
  return true;
}

}  // namespace

// static
bool UnixCredentialSocket::CreateCredentialSocketpair(ScopedFileHandle* s1,
                                                      ScopedFileHandle* s2) {
  int socks[2];
  // SOCK_SEQPACKET keeps message boundaries, so each recvmsg gets at most one message, and
  // ReceiveMsg can insist on its exact size.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socks) != 0) {
    PLOG(ERROR) << "socketpair";
    return false;
  }
  // Both handles own their sockets here, so a failing setsockopt closes both. The outputs are set
  // only once both have succeeded.
  ScopedFileHandle local_s1(socks[0]);
  ScopedFileHandle local_s2(socks[1]);
  if (!EnablePassCred(local_s1.get()) || !EnablePassCred(local_s2.get())) {
    return false;
  }
  s1->reset(local_s1.release());
  s2->reset(local_s2.release());
  return true;
}

// static
int UnixCredentialSocket::SendMsg(int fd,
                                  const void* buf,
                                  size_t buf_size,
                                  const int* fds,
                                  size_t fd_count) {
  // Rejected before any control data is built, because the buffer has room for at most
  // kMaxSendRecvMsgFDs descriptors.
  if (fd_count > kMaxSendRecvMsgFDs) {
    return EINVAL;
  }
  return SendWithFlags(fd, buf, buf_size, fds, fd_count, 0);
}

// static
bool UnixCredentialSocket::LoggingSendMsg(int fd,
                                          const void* buf,
                                          size_t buf_size) {
  int result = SendMsg(fd, buf, buf_size);
  if (result != 0) {
    // PLOG reports errno, so the returned code is placed there first.
    errno = result;
    PLOG(ERROR) << "sendmsg";
    return false;
  }
  return true;
}

// static
int UnixCredentialSocket::SendMsgNoWait(int fd,
                                        const void* buf,
                                        size_t buf_size) {
  return SendWithFlags(fd, buf, buf_size, nullptr, 0, MSG_DONTWAIT);
}

// static
int UnixCredentialSocket::SendMsgWithTimeout(int fd,
                                             const void* buf,
                                             size_t buf_size,
                                             int timeout_ms) {
  timespec start;
  if (clock_gettime(CLOCK_MONOTONIC, &start) != 0) {
    return errno;
  }
  // Each try is nonblocking. On EAGAIN it polls for room with the time left: with a 1000 ms
  // timeout and 300 ms gone, it polls for up to 700 ms and then sends again.
  for (;;) {
    const int result = SendMsgNoWait(fd, buf, buf_size);
    if (result != EAGAIN) {
      return result;
    }
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
      return errno;
    }
    // The nanosecond difference may be negative and the sum is still right: from 1.9 s to 2.1 s
    // gives 1000 + (-800) = 200 ms.
    const int64_t elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 +
                               (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed_ms >= timeout_ms) {
      return ETIMEDOUT;
    }
    pollfd poll_fd = {fd, POLLOUT, 0};
    // A poll that times out or is interrupted just loops back to another send, and the next check
    // of the time then returns ETIMEDOUT.
    if (poll(&poll_fd, 1, static_cast<int>(timeout_ms - elapsed_ms)) < 0 &&
        errno != EINTR) {
      return errno;
    }
  }
}

// static
bool UnixCredentialSocket::LoggingWaitReadable(int fd,
                                               int timeout_ms,
                                               const char* what) {
  pollfd poll_fd = {fd, POLLIN, 0};
  int result;
  // Each restart after EINTR waits the full timeout_ms again.
  do {
    result = poll(&poll_fd, 1, timeout_ms);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    PLOG(ERROR) << "poll";
    return false;
  }
  if (result == 0) {
    LOG(ERROR) << "no answer to " << what << " within " << timeout_ms
               << " ms";
    return false;
  }
  return true;
}

// static
bool UnixCredentialSocket::RecvMsg(int fd,
                                   void* buf,
                                   size_t buf_size,
                                   ucred* creds,
                                   std::vector<ScopedFileHandle>* fds) {
  // kClosed and kMalformed become false, the same as kError.
  return ReceiveMsg(fd, buf, buf_size, creds, fds) == ReceiveResult::kOk;
}

// static
UnixCredentialSocket::ReceiveResult UnixCredentialSocket::ReceiveMsg(
    int fd,
    void* buf,
    size_t buf_size,
    ucred* creds,
    std::vector<ScopedFileHandle>* fds) {
  iovec iov;
  iov.iov_base = buf;
  iov.iov_len = buf_size;

  ControlBuffer control;
  memset(&control, 0, sizeof(control));

  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data;
  // The whole buffer is offered. If more control data arrives than fits, MSG_CTRUNC is set and the
  // message is rejected below.
  msg.msg_controllen = sizeof(control.data);

  // Received descriptors are close-on-exec: the handler starts other programs
  // and none of them may inherit a client's descriptors.
  ssize_t res = HANDLE_EINTR(recvmsg(fd, &msg, MSG_CMSG_CLOEXEC));
  if (res < 0) {
    PLOG(ERROR) << "recvmsg";
    return ReceiveResult::kError;
  }

  // Owns every received descriptor until the call succeeds, so each failure
  // below closes them.
  std::vector<ScopedFileHandle> received_fds;
  const ucred* local_creds = nullptr;
  bool unhandled_cmsgs = false;

  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr;
       cmsg = CMSG_NXTHDR(&msg, cmsg)) {
    if (cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_RIGHTS) {
      // The count comes from the header length: two descriptors give cmsg_len CMSG_LEN(8) = 24 on
      // x86-64, so data_len is 8 and fd_count is 2.
      const size_t data_len = cmsg->cmsg_len - CMSG_LEN(0);
      const size_t fd_count = data_len / sizeof(int);
      const unsigned char* data = CMSG_DATA(cmsg);
      for (size_t index = 0; index < fd_count; ++index) {
        int received;
        memcpy(&received, data + index * sizeof(int), sizeof(received));
        // Without an output vector each descriptor is closed at once, so none stay open in this
        // process.
        if (fds) {
          received_fds.emplace_back(received);
        } else if (IGNORE_EINTR(close(received)) != 0) {
          PLOG(ERROR) << "close";
        }
      }
      continue;
    }

    if (cmsg->cmsg_level == SOL_SOCKET &&
        cmsg->cmsg_type == SCM_CREDENTIALS &&
        cmsg->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      // Points into control, which lives until the return. The credentials are copied to creds
      // only after every check has passed.
      local_creds = reinterpret_cast<const ucred*>(CMSG_DATA(cmsg));
      continue;
    }

    LOG(ERROR) << "unhandled cmsg " << cmsg->cmsg_level << ", "
               << cmsg->cmsg_type;
    // The loop keeps going, so descriptors in later messages still land in received_fds and are
    // closed on return.
    unhandled_cmsgs = true;
  }

  if (unhandled_cmsgs) {
    return ReceiveResult::kMalformed;
  }

  if (msg.msg_namelen != 0) {
    LOG(ERROR) << "unexpected msg name";
    return ReceiveResult::kMalformed;
  }

  // MSG_CTRUNC also covers descriptors that the kernel dropped for lack of room.
  if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
    LOG(ERROR) << "truncated msg";
    return ReceiveResult::kMalformed;
  }

  if (!local_creds) {
    // A read of nothing means the peer closed the connection: not an error
    // worth a line.
    if (res != 0) {
      LOG(ERROR) << "missing credentials";
      return ReceiveResult::kMalformed;
    }
    return ReceiveResult::kClosed;
  }

  // Each message must fill buf exactly. A shorter one is rejected even though it arrived whole; a
  // longer one was already caught by MSG_TRUNC.
  if (static_cast<size_t>(res) != buf_size) {
    LOG(ERROR) << "incorrect payload size " << res;
    return ReceiveResult::kMalformed;
  }

  memcpy(creds, local_creds, sizeof(*creds));
  // Descriptors pass to the caller only here. Every earlier return destroys received_fds and so
  // closes them.
  if (fds) {
    *fds = std::move(received_fds);
  }
  return ReceiveResult::kOk;
}

}  // namespace wrenfold
