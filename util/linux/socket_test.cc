// Copyright 2026 The Wrenfold Authors

#include "util/linux/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "protocol/exception_handler_protocol.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using ClientToServerMessage = ExceptionHandlerProtocol::ClientToServerMessage;

bool IsCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC);
}

bool HasPassCred(int fd) {
  int optval = 0;
  socklen_t optlen = sizeof(optval);
  return getsockopt(fd, SOL_SOCKET, SO_PASSCRED, &optval, &optlen) == 0 &&
         optval == 1;
}

// Whether the read end of a pipe sees end-of-file, i.e. every copy of the
// write end is closed.
bool PipeAtEOF(int read_fd) {
  char byte;
  return read(read_fd, &byte, 1) == 0;
}

// Both ends are checked, since either one may be the end handed to the other process.
TEST(UnixCredentialSocket, SocketpairPassesCredentialsAndIsCloseOnExec) {
  ScopedFileHandle s1, s2;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&s1, &s2));
  for (int fd : {s1.get(), s2.get()}) {
    EXPECT_TRUE(HasPassCred(fd));
    EXPECT_TRUE(IsCloseOnExec(fd));
    int type = 0;
    socklen_t len = sizeof(type);
    // SO_TYPE confirms sequenced packets, so each send arrives as one packet with its boundary
    // kept.
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len), 0);
    EXPECT_EQ(type, SOCK_SEQPACKET);
  }
}

// A forked client sends a full request with a pipe's read end; the receiver
// gets the child's IDs from the kernel and a working, close-on-exec copy of
// the descriptor.
TEST(UnixCredentialSocket, ReceivesSenderCredentialsAndDescriptorsFromChild) {
  ScopedFileHandle server_sock, client_sock;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&server_sock,
                                                               &client_sock));

  // Forking makes the sender a different process, so creds.pid equal to the child's ID shows the
  // kernel reports the sender rather than the receiver.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    server_sock.reset();
    int pipe_fds[2];
    // The child reports failure only through its exit status (1 for pipe setup, 2 for the send),
    // since gtest assertions in a forked child would not reach the parent.
    if (pipe(pipe_fds) != 0 || write(pipe_fds[1], "hello", 5) != 5) {
      _exit(1);
    }
    // The five bytes stay buffered in the pipe after the child closes its write end, so the parent
    // can still read them through the received read end.
    close(pipe_fds[1]);
    ClientToServerMessage message;
    message.requesting_thread_stack_address = 0x1234;
    message.client_info.exception_information_address = 0xabcd;
    int result = UnixCredentialSocket::SendMsg(
        client_sock.get(), &message, sizeof(message), &pipe_fds[0], 1);
    // _exit keeps the forked copy from running atexit handlers and the rest of the test binary.
    _exit(result == 0 ? 0 : 2);
  }
  // Closing the parent's copy of the client end leaves the child as the only holder, so if the
  // child dies before sending, RecvMsg sees a closed peer instead of blocking forever.
  client_sock.reset();

  ClientToServerMessage message;
  ucred creds = {};
  std::vector<ScopedFileHandle> fds;
  ASSERT_TRUE(UnixCredentialSocket::RecvMsg(
      server_sock.get(), &message, sizeof(message), &creds, &fds));
  EXPECT_EQ(creds.pid, child);
  EXPECT_EQ(creds.uid, getuid());
  EXPECT_EQ(creds.gid, getgid());
  // The child never set type; it comes from the message's constructor.
  EXPECT_EQ(message.type, ClientToServerMessage::kTypeCrashDumpRequest);
  EXPECT_EQ(message.requesting_thread_stack_address, 0x1234u);
  EXPECT_EQ(message.client_info.exception_information_address, 0xabcdu);

  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(IsCloseOnExec(fds[0].get()));
  char buf[5];
  ASSERT_EQ(read(fds[0].get(), buf, sizeof(buf)), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  int status;
  // Exit status 0 means the child's SendMsg returned 0.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(UnixCredentialSocket, SendingFiveDescriptorsFailsWithoutSending) {
  ScopedFileHandle s1, s2;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&s1, &s2));
  // Five entries exceed kMaxSendRecvMsgFDs (4); repeating descriptors 0, 1 and 2 is enough, since
  // only the count matters.
  const int fds[5] = {0, 1, 2, 0, 1};
  const char payload = 'x';
  EXPECT_EQ(UnixCredentialSocket::SendMsg(s1.get(), &payload, 1, fds, 5),
            EINVAL);
  char received;
  // MSG_DONTWAIT makes an empty queue return EAGAIN at once rather than block, which shows the
  // rejected call sent nothing.
  EXPECT_EQ(recv(s2.get(), &received, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);

  // Four still travel.
  EXPECT_EQ(UnixCredentialSocket::SendMsg(s1.get(), &payload, 1, fds, 4), 0);
  ucred creds;
  std::vector<ScopedFileHandle> received_fds;
  ASSERT_TRUE(
      UnixCredentialSocket::RecvMsg(s2.get(), &received, 1, &creds,
                                    &received_fds));
  EXPECT_EQ(received_fds.size(), 4u);
}

// Each failure logs its own line and closes the descriptors that came with
// the packet: once the sender's copy of a pipe's write end is closed too,
// the read end sees end-of-file.
TEST(UnixCredentialSocket, RecvMsgFailuresLogAndCloseReceivedDescriptors) {
  struct Case {
    const char* name;
    bool receiver_passcred;  // SO_PASSCRED on the receiving end
    size_t send_size;
    size_t receive_size;
    bool want_fds;  // whether the caller asks for the descriptors
    const char* expected_log;
  };
  // "truncated" sends a whole message into an 8-byte buffer; "short payload" sends 4 bytes where 8
  // are expected; "no credentials" leaves SO_PASSCRED off the receiver.
  const Case cases[] = {
      {"truncated", true, sizeof(ClientToServerMessage), 8, true,
       "truncated msg"},
      {"short payload", true, 4, 8, true, "incorrect payload size 4"},
      {"no credentials", false, 8, 8, true, "missing credentials"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int socks[2];
    // The pair is built by hand rather than with CreateCredentialSocketpair, so that SO_PASSCRED
    // can be left off the receiver.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socks), 0);
    ScopedFileHandle sender(socks[0]), receiver(socks[1]);
    if (c.receiver_passcred) {
      int one = 1;
      ASSERT_EQ(setsockopt(receiver.get(), SOL_SOCKET, SO_PASSCRED, &one,
                           sizeof(one)),
                0);
    }

    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    ScopedFileHandle pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);

    std::vector<char> send_buf(c.send_size, 'a');
    // The pipe's write end rides along with the packet.
    ASSERT_EQ(UnixCredentialSocket::SendMsg(sender.get(), send_buf.data(),
                                            send_buf.size(), &pipe_fds[1], 1),
              0);
    // With the local write end closed, the only write end left is the one in the packet, so
    // PipeAtEOF returns true only once RecvMsg has closed it; a leaked copy would leave the
    // blocking read waiting.
    pipe_write.reset();

    std::vector<char> recv_buf(c.receive_size);
    ucred creds;
    std::vector<ScopedFileHandle> fds;
    test::LogCapture log;
    EXPECT_FALSE(UnixCredentialSocket::RecvMsg(
        receiver.get(), recv_buf.data(), recv_buf.size(), &creds,
        c.want_fds ? &fds : nullptr));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr(c.expected_log)));
    // Even when descriptors were asked for, a failed receipt hands none back.
    EXPECT_TRUE(fds.empty());
    EXPECT_TRUE(PipeAtEOF(pipe_read.get()));
  }
}

TEST(UnixCredentialSocket, DescriptorsNotAskedForAreClosed) {
  ScopedFileHandle s1, s2;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&s1, &s2));
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  ScopedFileHandle pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);

  const int32_t value = 42;
  ASSERT_EQ(UnixCredentialSocket::SendMsg(s1.get(), &value, sizeof(value),
                                          &pipe_fds[1], 1),
            0);
  pipe_write.reset();

  int32_t received = 0;
  ucred creds;
  // No descriptor vector is passed, so RecvMsg must close the write end that came with the packet.
  ASSERT_TRUE(
      UnixCredentialSocket::RecvMsg(s2.get(), &received, sizeof(received),
                                    &creds));
  EXPECT_EQ(received, 42);
  // Sender and receiver are the same process here.
  EXPECT_EQ(creds.pid, getpid());
  EXPECT_TRUE(PipeAtEOF(pipe_read.get()));
}

TEST(UnixCredentialSocket, ClosedPeerFailsSilently) {
  ScopedFileHandle s1, s2;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&s1, &s2));
  // With s1 closed, recvmsg on s2 sees the end of the connection.
  s1.reset();

  ClientToServerMessage message;
  ucred creds;
  test::LogCapture log;
  EXPECT_FALSE(UnixCredentialSocket::RecvMsg(s2.get(), &message,
                                             sizeof(message), &creds));
  // A closed peer is treated as an ordinary end, so nothing is logged.
  EXPECT_THAT(log.Messages(), IsEmpty());
}

// Writing to a socket whose peer is gone must fail with EPIPE and must not
// raise SIGPIPE, whose default action would end this process. Stream sockets
// raise it on a plain write; sequenced-packet sockets do not on every kernel,
// so both kinds are tried (a handler may be handed either).
TEST(UnixCredentialSocket, SendToClosedPeerGivesEpipeWithoutSignal) {
  // SIGPIPE is set to its default, which ends the process, so any signal raised by a send would
  // kill the test; the old action is put back at the end.
  struct sigaction old_action;
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &default_action, &old_action), 0);

  for (int type : {SOCK_SEQPACKET, SOCK_STREAM}) {
    SCOPED_TRACE(type);
    int socks[2];
    ASSERT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, socks), 0);
    ScopedFileHandle s1(socks[0]);
    // The peer is closed before anything is written.
    close(socks[1]);

    const ExceptionHandlerProtocol::ServerToClientMessage reply = {};
    EXPECT_EQ(UnixCredentialSocket::SendMsg(s1.get(), &reply, sizeof(reply)),
              EPIPE);
    test::LogCapture log;
    EXPECT_FALSE(
        UnixCredentialSocket::LoggingSendMsg(s1.get(), &reply, sizeof(reply)));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("sendmsg")));
  }

  ASSERT_EQ(sigaction(SIGPIPE, &old_action, nullptr), 0);
}

TEST(ExceptionHandlerProtocol, NewMessageIsZeroedBeyondItsHeader) {
  ClientToServerMessage message;
  EXPECT_EQ(message.version, ExceptionHandlerProtocol::kVersion);
  EXPECT_EQ(message.type, ClientToServerMessage::kTypeCrashDumpRequest);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&message);
  // Bytes from offset 8 onward must all be zero, because the message is sent as raw bytes and
  // stray values in fields or padding would travel with it.
  for (size_t offset = 8; offset < sizeof(message); ++offset) {
    ASSERT_EQ(bytes[offset], 0) << offset;
  }
}

}  // namespace
}  // namespace wrenfold
