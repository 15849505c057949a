// Copyright 2026 The Wrenfold Authors

#include "client/exception_handler_client.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "util/test_support/child_process.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/file/filesystem.h"
#include "util/linux/ptrace_broker.h"
#include "util/linux/ptrace_client.h"
#include "util/linux/socket.h"

namespace wrenfold {
namespace {

using ClientInformation = ExceptionHandlerProtocol::ClientInformation;
using ClientToServerMessage = ExceptionHandlerProtocol::ClientToServerMessage;
using ServerToClientMessage = ExceptionHandlerProtocol::ServerToClientMessage;

// A connected credential socket pair: the client's end and the end that
// this test plays the handler on.
struct SocketPair {
  SocketPair() {
    EXPECT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&client,
                                                                 &handler));
  }
  ScopedFileHandle client;
  ScopedFileHandle handler;
};

// Read from the client's copy of this program through its broker.
const int kMarker = 0x5eed;

ServerToClientMessage Message(ServerToClientMessage::Type type, pid_t pid = 0) {
  ServerToClientMessage message = {};
  message.type = type;
  message.pid = pid;
  return message;
}

TEST(ExceptionHandlerClient, SetPtracer) {
  SocketPair sockets;
  ExceptionHandlerClient client(sockets.client.get(), false);
  // -1 is what the client starts out with as its tracer: no system call.
  EXPECT_EQ(client.SetPtracer(-1), 0);

  // Without Yama the kernel refuses PR_SET_PTRACER; with it, it accepts.
  const bool yama = IsRegularFile(
      base::FilePath("/proc/sys/kernel/yama/ptrace_scope"));
  EXPECT_EQ(client.SetPtracer(getpid()), yama ? 0 : EINVAL);

  client.SetCanSetPtracer(false);
  EXPECT_EQ(client.SetPtracer(getpid()), EPERM);
  EXPECT_EQ(client.SetPtracer(-1), 0);
}

// The handler's credentials are the ones of the process that answers.
TEST(ExceptionHandlerClient, GetHandlerCredentials) {
  SocketPair sockets;
  const pid_t answering = fork();
  ASSERT_GE(answering, 0);
  if (answering == 0) {
    ClientToServerMessage request;
    ucred creds;
    if (!UnixCredentialSocket::RecvMsg(sockets.handler.get(), &request,
                                       sizeof(request), &creds) ||
        request.type != ClientToServerMessage::kTypeCheckCredentials ||
        creds.pid != getppid()) {
      _exit(1);
    }
    const ServerToClientMessage reply =
        Message(ServerToClientMessage::kTypeCredentials);
    _exit(UnixCredentialSocket::SendMsg(sockets.handler.get(), &reply,
                                        sizeof(reply)));
  }

  ExceptionHandlerClient client(sockets.client.get(), true);
  ucred creds;
  ASSERT_TRUE(client.GetHandlerCredentials(&creds));
  EXPECT_EQ(creds.pid, answering);
  EXPECT_EQ(creds.uid, getuid());
  EXPECT_EQ(test::WaitForExit(answering), 0);

  // A handler that has gone away gives no credentials.
  sockets.handler.reset();
  EXPECT_FALSE(client.GetHandlerCredentials(&creds));
}

// Attachment paths travel one per message; a path too long for the message
// is cut to what fits with its terminating NUL.
TEST(ExceptionHandlerClient, Attachments) {
  SocketPair sockets;
  ExceptionHandlerClient client(sockets.client.get(), true);
  const std::string long_path = "/" + std::string(4999, 'a');
  client.AddAttachment(base::FilePath("/tmp/log.txt"));
  client.RemoveAttachment(base::FilePath(long_path));

  ClientToServerMessage message;
  ucred creds;
  ASSERT_TRUE(UnixCredentialSocket::RecvMsg(sockets.handler.get(), &message,
                                            sizeof(message), &creds));
  EXPECT_EQ(message.type, ClientToServerMessage::kTypeAddAttachment);
  EXPECT_STREQ(message.attachment_info.path, "/tmp/log.txt");
  EXPECT_EQ(creds.pid, getpid());

  ASSERT_TRUE(UnixCredentialSocket::RecvMsg(sockets.handler.get(), &message,
                                            sizeof(message), &creds));
  EXPECT_EQ(message.type, ClientToServerMessage::kTypeRemoveAttachment);
  EXPECT_EQ(std::string(message.attachment_info.path), long_path.substr(0, 4095));
}

// On a dedicated socket the client answers each request of the handler with
// a status and waits until the dump is complete or failed. Asked for a
// broker, it forks one that serves this test (playing the handler) and
// waits for it: a broker told to exit lets the wait go on to the final
// answer; one that ends with an error ends the wait with its status.
TEST(ExceptionHandlerClient, DedicatedSocketExchange) {
  const bool yama = IsRegularFile(
      base::FilePath("/proc/sys/kernel/yama/ptrace_scope"));
  struct Case {
    ServerToClientMessage::Type final_type;
    bool broker_told_to_exit;  // otherwise sent a request of version 2
    int exit_code;             // of the client: see below
  };
  const Case cases[] = {
      {ServerToClientMessage::kTypeCrashDumpComplete, true, 0},
      {ServerToClientMessage::kTypeCrashDumpFailed, true, 0},
      {ServerToClientMessage::kTypeCrashDumpComplete, false, 100 + EINVAL},
  };
  for (const Case& c : cases) {
    const auto final_type = c.final_type;
    SCOPED_TRACE(final_type);
    SCOPED_TRACE(c.broker_told_to_exit);
    SocketPair sockets;
    ClientInformation info;
    info.exception_information_address = 0x1234;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sockets.handler.reset();
      ExceptionHandlerClient client(sockets.client.get(), false);
      const int result = client.RequestCrashDump(info);
      // 0, a broker's exit status as 100 + its code, or 99 for an errno.
      _exit(result == 0 ? 0 : WIFEXITED(result) ? 100 + WEXITSTATUS(result)
                                                : 99);
    }
    sockets.client.reset();

    const int sock = sockets.handler.get();
    ClientToServerMessage request;
    ucred creds;
    ASSERT_TRUE(
        UnixCredentialSocket::RecvMsg(sock, &request, sizeof(request), &creds));
    EXPECT_EQ(creds.pid, child);
    EXPECT_EQ(request.version, ExceptionHandlerProtocol::kVersion);
    EXPECT_EQ(request.type, ClientToServerMessage::kTypeCrashDumpRequest);
    EXPECT_EQ(request.client_info.exception_information_address, 0x1234u);
    EXPECT_NE(request.requesting_thread_stack_address, 0u);

    // Something the client does not expect is passed over.
    ServerToClientMessage message =
        Message(ServerToClientMessage::kTypeCredentials);
    ASSERT_EQ(UnixCredentialSocket::SendMsg(sock, &message, sizeof(message)),
              0);

    message = Message(ServerToClientMessage::kTypeSetPtracer, getpid());
    ASSERT_EQ(UnixCredentialSocket::SendMsg(sock, &message, sizeof(message)),
              0);
    ExceptionHandlerProtocol::Errno status;
    ASSERT_TRUE(LoggingReadFileExactly(sock, &status, sizeof(status)));
    EXPECT_EQ(status, yama ? 0 : EINVAL);

    message = Message(ServerToClientMessage::kTypeForkBroker);
    ASSERT_EQ(UnixCredentialSocket::SendMsg(sock, &message, sizeof(message)),
              0);
    ASSERT_TRUE(LoggingReadFileExactly(sock, &status, sizeof(status)));
    EXPECT_EQ(status, 0);

    if (c.broker_told_to_exit) {
      // The broker serves the client process, a 64-bit one like this test.
      PtraceClient broker;
      ASSERT_TRUE(broker.Initialize(sock, child));
      EXPECT_TRUE(broker.Is64Bit());
      std::vector<pid_t> threads;
      ASSERT_TRUE(broker.Threads(&threads));
      EXPECT_EQ(threads, std::vector<pid_t>{child});
      int value = 0;
      EXPECT_EQ(broker.ReadUpTo(reinterpret_cast<VMAddress>(&kMarker),
                                sizeof(value), &value),
                static_cast<ssize_t>(sizeof(value)));
      EXPECT_EQ(value, kMarker);
    } else {
      PtraceBroker::Request request = {};
      request.version = 2;
      request.type = PtraceBroker::Request::kTypeExit;
      ASSERT_EQ(UnixCredentialSocket::SendMsg(sock, &request, sizeof(request)),
                0);
    }

    message = Message(final_type);
    ASSERT_EQ(UnixCredentialSocket::SendMsg(sock, &message, sizeof(message)),
              0);
    EXPECT_EQ(test::WaitForExit(child), c.exit_code);
  }
}

// A handler that goes away in the middle of a dedicated exchange ends the
// wait with an error instead of a hang.
TEST(ExceptionHandlerClient, DedicatedSocketHandlerGone) {
  SocketPair sockets;
  sockets.handler.reset();
  ClientInformation info;
  const int result = test::RunInChild([&sockets, &info] {
    ExceptionHandlerClient client(sockets.client.get(), false);
    return client.RequestCrashDump(info);
  });
  EXPECT_EQ(result, EPIPE);
}

// On a shared socket the handler answers with SIGCONT to the requesting
// thread, which gives 0; without an answer the client gives up after
// kSharedWaitSeconds with EAGAIN. Either way its signal mask is as before.
TEST(ExceptionHandlerClient, SharedSocketWaitsForSignal) {
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "answered" : "not answered");
    SocketPair sockets;
    const int result = test::RunInChild([&sockets, answer] {
      sigset_t before;
      sigemptyset(&before);
      sigaddset(&before, SIGUSR1);
      pthread_sigmask(SIG_SETMASK, &before, nullptr);

      if (answer) {
        // The answering side: waits for the request, then wakes the
        // thread that sent it.
        const pid_t requester = getpid();
        if (fork() == 0) {
          ClientToServerMessage request;
          ucred creds;
          if (UnixCredentialSocket::RecvMsg(sockets.handler.get(), &request,
                                            sizeof(request), &creds) &&
              creds.pid == requester) {
            kill(requester, SIGCONT);
          }
          _exit(0);
        }
      }

      ExceptionHandlerClient client(sockets.client.get(), true);
      const auto start = std::chrono::steady_clock::now();
      const int request_result = client.RequestCrashDump(ClientInformation());
      const auto waited = std::chrono::steady_clock::now() - start;

      sigset_t after;
      pthread_sigmask(SIG_SETMASK, nullptr, &after);
      const bool mask_kept = sigismember(&after, SIGUSR1) == 1 &&
                             sigismember(&after, SIGCONT) == 0;
      if (!mask_kept) {
        return 100;
      }
      if (!answer && waited < std::chrono::seconds(
                                  ExceptionHandlerClient::kSharedWaitSeconds)) {
        return 101;
      }
      return request_result;
    });
    EXPECT_EQ(result, answer ? 0 : EAGAIN);
  }
}

}  // namespace
}  // namespace wrenfold
