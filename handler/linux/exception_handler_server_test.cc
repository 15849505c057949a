// Copyright 2026 The Wrenfold Authors

#include "handler/linux/exception_handler_server.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/test_support/child_process.h"
#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "protocol/exception_handler_protocol.h"
#include "util/linux/socket.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using ClientInformation = ExceptionHandlerProtocol::ClientInformation;
using ClientToServerMessage = ExceptionHandlerProtocol::ClientToServerMessage;
using ServerToClientMessage = ExceptionHandlerProtocol::ServerToClientMessage;
using Strategy = PtraceStrategyDecider::Strategy;

// Records what the server asks of it instead of capturing anything.
class RecordingDelegate : public ExceptionHandlerServer::Delegate {
 public:
  struct Request {
    bool with_broker;
    pid_t pid;
    uid_t uid;
    ClientInformation info;
    VMAddress stack_address;
    int broker_sock;
  };

  bool HandleException(pid_t client_process_id,
                       const ClientIdentity& client,
                       const ClientInformation& info,
                       VMAddress requesting_thread_stack_address,
                       pid_t* requesting_thread_id,
                       UUID*) override {
    requests.push_back({false, client_process_id, client.uid, info,
                        requesting_thread_stack_address, -1});
    if (requesting_thread_id) {
      *requesting_thread_id = thread_to_report;
    }
    if (on_request) {
      on_request();
    }
    return result;
  }

  bool HandleExceptionWithBroker(pid_t client_process_id,
                                 const ClientIdentity& client,
                                 const ClientInformation& info,
                                 int broker_sock,
                                 UUID*) override {
    requests.push_back(
        {true, client_process_id, client.uid, info, 0, broker_sock});
    if (on_request) {
      on_request();
    }
    return result;
  }

  void AddAttachment(const base::FilePath& attachment) override {
    attachments.push_back("add " + attachment.value());
  }

  void RemoveAttachment(const base::FilePath& attachment) override {
    attachments.push_back("remove " + attachment.value());
  }

  std::vector<Request> requests;
  std::vector<std::string> attachments;
  // What HandleException reports as the requesting thread.
  pid_t thread_to_report = -1;
  // What the capture returns.
  bool result = true;
  // Runs inside each capture.
  std::function<void()> on_request;
};

// Always answers with one strategy, without talking to the client.
class FixedDecider : public PtraceStrategyDecider {
 public:
  explicit FixedDecider(Strategy strategy) : strategy_(strategy) {}
  Strategy ChooseStrategy(int, bool, const ucred&) override {
    return strategy_;
  }

 private:
  const Strategy strategy_;
};

// Sends one packet whose credentials are chosen by the sender rather than
// filled in by the kernel: root may name any user ID. This stands in for a
// client of another user, which cannot be had otherwise when everything runs
// as root.
int SendWithCredentials(int sock, const void* buf, size_t size, uid_t uid) {
  iovec iov = {const_cast<void*>(buf), size};
  union {
    cmsghdr align;
    char data[CMSG_SPACE(sizeof(ucred))];
  } control = {};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data;
  msg.msg_controllen = sizeof(control.data);
  cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_CREDENTIALS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(ucred));
  ucred creds = {getpid(), uid, getgid()};
  memcpy(CMSG_DATA(cmsg), &creds, sizeof(creds));
  return sendmsg(sock, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(size)
             ? 0
             : errno;
}

bool SendMessage(int sock, const ClientToServerMessage& message) {
  return UnixCredentialSocket::SendMsg(sock, &message, sizeof(message)) == 0;
}

ClientToServerMessage AttachmentMessage(ClientToServerMessage::Type type,
                                        const std::string& path) {
  ClientToServerMessage message;
  message.type = type;
  memcpy(message.attachment_info.path, path.c_str(), path.size() + 1);
  return message;
}

// Asks for the handler's credentials and checks that the next message is the
// answer: a request that was answered more than once fails this.
bool NextReplyIsCredentials(int sock, pid_t handler_pid) {
  ClientToServerMessage check;
  check.type = ClientToServerMessage::kTypeCheckCredentials;
  ServerToClientMessage reply;
  ucred creds;
  return SendMessage(sock, check) &&
         UnixCredentialSocket::RecvMsg(sock, &reply, sizeof(reply), &creds) &&
         reply.type == ServerToClientMessage::kTypeCredentials &&
         creds.pid == handler_pid;
}

// Forks a client that runs |body| on its end of a new credential socket
// pair and exits with its result. |server_end| receives the other end.
pid_t ForkClient(ScopedFileHandle* server_end,
                 const std::function<int(int sock)>& body) {
  ScopedFileHandle client_end;
  if (!UnixCredentialSocket::CreateCredentialSocketpair(server_end,
                                                        &client_end)) {
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    server_end->reset();
    _exit(body(client_end.get()));
  }
  return pid;
}

// A dedicated client asks for the handler's credentials, names attachments
// (twice the same path, once a path with no terminating NUL) and asks for a
// dump; the server answers each as it must and forwards what it may.
TEST(ExceptionHandlerServer, ServesADedicatedClient) {
  ScopedFileHandle server_sock;
  const pid_t handler_pid = getpid();
  const pid_t child = ForkClient(&server_sock, [handler_pid](int sock) {
    if (!NextReplyIsCredentials(sock, handler_pid)) {
      return 2;
    }

    ClientToServerMessage unterminated;
    unterminated.type = ClientToServerMessage::kTypeAddAttachment;
    memset(unterminated.attachment_info.path, 'a',
           sizeof(unterminated.attachment_info.path));
    if (!SendMessage(sock, AttachmentMessage(
                               ClientToServerMessage::kTypeAddAttachment,
                               "/tmp/attachment")) ||
        !SendMessage(sock, AttachmentMessage(
                               ClientToServerMessage::kTypeAddAttachment,
                               "/tmp/attachment")) ||
        !SendMessage(sock, unterminated) ||
        !SendMessage(sock, AttachmentMessage(
                               ClientToServerMessage::kTypeRemoveAttachment,
                               "/tmp/attachment"))) {
      return 3;
    }

    ClientToServerMessage request;
    request.requesting_thread_stack_address = 0x7ffc0000;
    request.client_info.exception_information_address = 0x1000;
    request.client_info.sanitization_information_address = 0x2000;
    ServerToClientMessage reply;
    ucred creds;
    if (!SendMessage(sock, request) ||
        !UnixCredentialSocket::RecvMsg(sock, &reply, sizeof(reply), &creds) ||
        reply.type != ServerToClientMessage::kTypeCrashDumpComplete) {
      return 4;
    }
    return NextReplyIsCredentials(sock, handler_pid) ? 0 : 5;
  });
  ASSERT_GT(child, 0);

  ExceptionHandlerServer server;
  // No Yama file on this path: the classic rules, and the client is of the
  // handler's own user, so the handler traces it directly.
  server.SetPtraceStrategyDecider(std::make_unique<PtraceStrategyDeciderImpl>(
      base::FilePath("/nonexistent/ptrace_scope"), [] { return false; }));
  ASSERT_TRUE(server.InitializeWithClient(std::move(server_sock), false));
  RecordingDelegate delegate;
  test::LogCapture log;
  server.Run(&delegate);  // Returns once the client has gone.
  const std::vector<std::string> messages = log.Messages();

  EXPECT_EQ(test::WaitForExit(child), 0);
  EXPECT_THAT(messages, Contains(HasSubstr("attachment path not terminated")));
  EXPECT_THAT(delegate.attachments,
              testing::ElementsAre("add /tmp/attachment", "add /tmp/attachment",
                                   "remove /tmp/attachment"));
  ASSERT_EQ(delegate.requests.size(), 1u);
  const RecordingDelegate::Request& request = delegate.requests[0];
  EXPECT_FALSE(request.with_broker);
  EXPECT_EQ(request.pid, child);
  EXPECT_EQ(request.uid, getuid());
  EXPECT_EQ(request.stack_address, 0x7ffc0000u);
  EXPECT_EQ(request.info.exception_information_address, 0x1000u);
  EXPECT_EQ(request.info.sanitization_information_address, 0x2000u);
}

// A client of another user (credentials set by a hand-made sender): its
// attachment messages are ignored, and its dump request goes through the
// exchanges its scope asks for. The IDs handed on are the packet's. A
// client that never answers the request for a broker holds the handler no
// longer than a client waits for the handler; it is then dropped.
TEST(ExceptionHandlerServer, ClientOfAnotherUser) {
  constexpr uid_t kOtherUid = 12345;
  // This machine has no Yama: scope files are written to a temporary place.
  test::ScopedTempDir temp_dir;
  const base::FilePath scope_path = temp_dir.path().Append("ptrace_scope");

  struct Case {
    const char* name;
    std::optional<std::string> scope;
    // The status the client answers each kTypeSetPtracer/kTypeForkBroker with.
    std::vector<ExceptionHandlerProtocol::Errno> answers;
    // Every message the client receives, in order.
    std::vector<ServerToClientMessage::Type> expected_messages;
    // Which capture the delegate sees: nullopt none, false direct, true broker.
    std::optional<bool> expected_capture;
    // After the messages, the client keeps its end open and says nothing.
    bool never_answers = false;
    // How many bytes of each 4-byte status the client sends; when fewer,
    // it says nothing more afterwards.
    size_t answer_bytes = 4;
  };
  const Case cases[] = {
      {"no yama, broker refused", std::nullopt, {EPERM},
       {ServerToClientMessage::kTypeForkBroker,
        ServerToClientMessage::kTypeCrashDumpFailed},
       std::nullopt},
      {"no yama, broker forked", std::nullopt, {0},
       {ServerToClientMessage::kTypeForkBroker,
        ServerToClientMessage::kTypeCrashDumpComplete},
       true},
      {"restricted, ptracer set", "1\n", {0},
       {ServerToClientMessage::kTypeSetPtracer,
        ServerToClientMessage::kTypeCrashDumpComplete},
       false},
      {"admin only", "2\n", {},
       {ServerToClientMessage::kTypeCrashDumpFailed}, std::nullopt},
      {"no yama, broker request never answered", std::nullopt, {},
       {ServerToClientMessage::kTypeForkBroker}, std::nullopt, true},
      {"no yama, broker answer cut short", std::nullopt, {0},
       {ServerToClientMessage::kTypeForkBroker}, std::nullopt, false, 1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(scope_path.value().c_str());
    if (c.scope) {
      test::WriteFileBytes(scope_path, *c.scope);
    }

    ScopedFileHandle server_sock;
    const pid_t handler_pid = getpid();
    const pid_t child = ForkClient(&server_sock, [&c, handler_pid](int sock) {
      const ClientToServerMessage attachment = AttachmentMessage(
          ClientToServerMessage::kTypeAddAttachment, "/etc/shadow");
      ClientToServerMessage request;
      request.client_info.exception_information_address = 0x1000;
      if (SendWithCredentials(sock, &attachment, sizeof(attachment),
                              kOtherUid) != 0 ||
          SendWithCredentials(sock, &request, sizeof(request), kOtherUid) !=
              0) {
        return 1;
      }
      size_t answer = 0;
      for (ServerToClientMessage::Type expected : c.expected_messages) {
        ServerToClientMessage message;
        ucred creds;
        if (!UnixCredentialSocket::RecvMsg(sock, &message, sizeof(message),
                                           &creds) ||
            message.type != expected) {
          return 2;
        }
        if (message.type == ServerToClientMessage::kTypeSetPtracer &&
            message.pid != handler_pid) {
          return 3;
        }
        if (c.never_answers) {
          // Silent until the handler closes its end.
          char byte;
          return recv(sock, &byte, sizeof(byte), 0) == 0 ? 0 : 6;
        }
        if (message.type == ServerToClientMessage::kTypeSetPtracer ||
            message.type == ServerToClientMessage::kTypeForkBroker) {
          if (answer >= c.answers.size() ||
              write(sock, &c.answers[answer++], c.answer_bytes) !=
                  static_cast<ssize_t>(c.answer_bytes)) {
            return 4;
          }
          if (c.answer_bytes < 4) {
            char byte;
            return recv(sock, &byte, sizeof(byte), 0) == 0 ? 0 : 7;
          }
        }
      }
      return NextReplyIsCredentials(sock, handler_pid) ? 0 : 5;
    });
    ASSERT_GT(child, 0);
    const int server_fd = server_sock.get();

    ExceptionHandlerServer server;
    server.SetPtraceStrategyDecider(std::make_unique<PtraceStrategyDeciderImpl>(
        scope_path, [] { return false; }));
    ASSERT_TRUE(server.InitializeWithClient(std::move(server_sock), false));
    RecordingDelegate delegate;
    test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    server.Run(&delegate);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::vector<std::string> messages = log.Messages();

    EXPECT_EQ(test::WaitForExit(child), 0);
    EXPECT_THAT(messages,
                Contains(HasSubstr("attachment from uid 12345 ignored")));
    if (c.never_answers) {
      EXPECT_THAT(messages, Contains(HasSubstr(
                                "no answer to the handler's request within")));
      EXPECT_LT(took, std::chrono::seconds(15));
    }
    if (c.answer_bytes < 4) {
      EXPECT_THAT(messages, Contains(HasSubstr("status of 1 bytes")));
      EXPECT_LT(took, std::chrono::seconds(4));
    }
    EXPECT_TRUE(delegate.attachments.empty());
    if (!c.expected_capture) {
      EXPECT_TRUE(delegate.requests.empty());
      continue;
    }
    ASSERT_EQ(delegate.requests.size(), 1u);
    EXPECT_EQ(delegate.requests[0].with_broker, *c.expected_capture);
    EXPECT_EQ(delegate.requests[0].pid, child);
    EXPECT_EQ(delegate.requests[0].uid, kOtherUid);
    EXPECT_EQ(delegate.requests[0].info.exception_information_address,
              0x1000u);
    if (*c.expected_capture) {
      EXPECT_EQ(delegate.requests[0].broker_sock, server_fd);
    }
  }
}

// The answer on a dedicated socket tells a finished capture from a failed
// one, on either way of tracing; the client is answered exactly once.
TEST(ExceptionHandlerServer, AnswersWhetherTheCaptureSucceeded) {
  using Strategy = PtraceStrategyDecider::Strategy;
  struct Case {
    Strategy strategy;
    bool capture_result;
    ServerToClientMessage::Type expected;
  };
  const Case cases[] = {
      {Strategy::kDirectPtrace, true,
       ServerToClientMessage::kTypeCrashDumpComplete},
      {Strategy::kDirectPtrace, false,
       ServerToClientMessage::kTypeCrashDumpFailed},
      {Strategy::kUseBroker, true,
       ServerToClientMessage::kTypeCrashDumpComplete},
      {Strategy::kUseBroker, false,
       ServerToClientMessage::kTypeCrashDumpFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "strategy " << static_cast<int>(
                                           c.strategy)
                                    << ", capture " << c.capture_result);
    ScopedFileHandle server_sock;
    const pid_t handler_pid = getpid();
    const pid_t child = ForkClient(&server_sock, [&c, handler_pid](int sock) {
      ClientToServerMessage request;
      request.client_info.exception_information_address = 0x1000;
      ServerToClientMessage reply;
      ucred creds;
      if (!SendMessage(sock, request) ||
          !UnixCredentialSocket::RecvMsg(sock, &reply, sizeof(reply),
                                         &creds)) {
        return 1;
      }
      if (reply.type != c.expected)
        return 2;
      return NextReplyIsCredentials(sock, handler_pid) ? 0 : 3;
    });
    ASSERT_GT(child, 0);

    ExceptionHandlerServer server;
    server.SetPtraceStrategyDecider(std::make_unique<FixedDecider>(c.strategy));
    ASSERT_TRUE(server.InitializeWithClient(std::move(server_sock), false));
    RecordingDelegate delegate;
    delegate.result = c.capture_result;
    server.Run(&delegate);

    EXPECT_EQ(test::WaitForExit(child), 0);
    ASSERT_EQ(delegate.requests.size(), 1u);
    EXPECT_EQ(delegate.requests[0].with_broker,
              c.strategy == Strategy::kUseBroker);
  }
}

volatile sig_atomic_t g_main_thread_woken = 0;

// On a shared socket the handler never writes; the requesting thread, which
// blocks SIGCONT and waits for it, is woken in every outcome.
TEST(ExceptionHandlerServer, SharedSocketWakesTheRequestingThread) {
  struct Case {
    const char* name;
    Strategy strategy;
    // Whether the capture names the requesting thread (else every thread of
    // the client is woken).
    bool report_thread;
    // What the capture returns.
    bool capture_result;
    // Whether the capture runs.
    bool expect_capture;
  };
  const Case cases[] = {
      {"captured, thread named", Strategy::kDirectPtrace, true, true, true},
      {"capture failed, thread named", Strategy::kDirectPtrace, true, false,
       true},
      {"captured, thread not found", Strategy::kDirectPtrace, false, true,
       true},
      {"no ptrace", Strategy::kNoPtrace, false, true, false},
      {"decision failed", Strategy::kError, false, true, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int report_pipe[2];
    ASSERT_EQ(pipe2(report_pipe, O_CLOEXEC), 0);
    ScopedFileHandle report_read(report_pipe[0]);
    ScopedFileHandle report_write(report_pipe[1]);

    struct Report {
      pid_t tid;
      VMAddress stack_address;
    };

    ScopedFileHandle server_sock;
    const pid_t child = ForkClient(&server_sock, [&c, &report_write](int sock) {
      // The main thread notes a wake-up meant for the requesting thread only.
      struct sigaction action = {};
      action.sa_handler = [](int) { g_main_thread_woken = 1; };
      sigaction(ExceptionHandlerProtocol::kDumpDoneSignal, &action, nullptr);

      int result = 1;
      // Not the main thread, so that waking the right thread matters.
      std::thread requester([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, ExceptionHandlerProtocol::kDumpDoneSignal);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);

        ClientToServerMessage request;
        Report report = {static_cast<pid_t>(syscall(SYS_gettid)),
                         reinterpret_cast<VMAddress>(&request)};
        request.requesting_thread_stack_address = report.stack_address;
        if (write(report_write.get(), &report, sizeof(report)) !=
                sizeof(report) ||
            !SendMessage(sock, request)) {
          result = 2;
          return;
        }
        // A generous bound that only keeps a broken server from hanging the
        // test.
        const timespec timeout = {120, 0};
        result = sigtimedwait(&set, nullptr, &timeout) ==
                         ExceptionHandlerProtocol::kDumpDoneSignal
                     ? 0
                     : 3;
      });
      requester.join();
      if (result == 0 && c.report_thread && g_main_thread_woken) {
        return 4;
      }
      return result;
    });
    ASSERT_GT(child, 0);
    report_write.reset();

    Report report;
    ASSERT_EQ(read(report_read.get(), &report, sizeof(report)),
              static_cast<ssize_t>(sizeof(report)));

    RecordingDelegate delegate;
    delegate.result = c.capture_result;
    delegate.thread_to_report = c.report_thread ? report.tid : -1;

    ExceptionHandlerServer server;
    server.SetPtraceStrategyDecider(std::make_unique<FixedDecider>(c.strategy));
    ASSERT_TRUE(server.InitializeWithClient(std::move(server_sock), true));
    server.Run(&delegate);  // Returns once the client has gone.

    EXPECT_EQ(test::WaitForExit(child), 0);
    ASSERT_EQ(delegate.requests.size(), c.expect_capture ? 1u : 0u);
    if (c.expect_capture) {
      EXPECT_EQ(delegate.requests[0].pid, child);
      EXPECT_EQ(delegate.requests[0].stack_address, report.stack_address);
    }
  }
}

// A client that exits before its answer is written only makes that request
// fail: the write must not raise SIGPIPE (whose default action would end this
// process). Stream sockets raise it on a plain write, so both kinds are used.
TEST(ExceptionHandlerServer, ClientGoneBeforeTheAnswerDoesNotEndTheHandler) {
  struct sigaction old_action;
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &default_action, &old_action), 0);

  for (int type : {SOCK_SEQPACKET, SOCK_STREAM}) {
    SCOPED_TRACE(type);
    int socks[2];
    ASSERT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, socks), 0);
    ScopedFileHandle server_sock(socks[0]), client_sock(socks[1]);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      server_sock.reset();
      ClientToServerMessage request;
      _exit(SendMessage(client_sock.get(), request) ? 0 : 1);
    }
    client_sock.reset();

    RecordingDelegate delegate;
    // The capture finishes only after the client is gone for good.
    delegate.on_request = [child] { EXPECT_EQ(test::WaitForExit(child), 0); };

    ExceptionHandlerServer server;
    server.SetPtraceStrategyDecider(
        std::make_unique<FixedDecider>(Strategy::kDirectPtrace));
    ASSERT_TRUE(server.InitializeWithClient(std::move(server_sock), false));
    test::LogCapture log;
    server.Run(&delegate);
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("sendmsg")));
    EXPECT_EQ(delegate.requests.size(), 1u);
  }

  ASSERT_EQ(sigaction(SIGPIPE, &old_action, nullptr), 0);
}

// Clients that hang up or send what the server cannot serve are dropped; the
// loop ends with the last one. A dropped client that is still alive sees its
// socket closed.
TEST(ExceptionHandlerServer, DropsClientsThatHangUpOrMisbehave) {
  struct Case {
    const char* name;
    // What the client sends before it waits for the server to drop it;
    // empty: it closes at once.
    std::vector<char> packet;
    const char* expected_log;
  };
  ClientToServerMessage unknown;
  unknown.type = static_cast<ClientToServerMessage::Type>(7);
  const char* unknown_bytes = reinterpret_cast<const char*>(&unknown);
  const Case cases[] = {
      {"hangs up silently", {}, nullptr},
      {"unknown message type",
       std::vector<char>(unknown_bytes, unknown_bytes + sizeof(unknown)),
       "Unknown message type"},
      {"short message", std::vector<char>(8, 0), "incorrect payload size 8"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFileHandle server_sock;
    const pid_t child = ForkClient(&server_sock, [&c](int sock) {
      if (c.packet.empty()) {
        return 0;
      }
      if (UnixCredentialSocket::SendMsg(sock, c.packet.data(),
                                        c.packet.size()) != 0) {
        return 1;
      }
      char byte;
      return read(sock, &byte, 1) == 0 ? 0 : 2;
    });
    ASSERT_GT(child, 0);

    ExceptionHandlerServer server;
    ASSERT_TRUE(server.InitializeWithClient(std::move(server_sock), false));
    RecordingDelegate delegate;
    test::LogCapture log;
    server.Run(&delegate);
    const std::vector<std::string> messages = log.Messages();

    EXPECT_EQ(test::WaitForExit(child), 0);
    if (c.expected_log) {
      EXPECT_THAT(messages, Contains(HasSubstr(c.expected_log)));
    } else {
      EXPECT_THAT(messages, IsEmpty());
    }
    EXPECT_TRUE(delegate.requests.empty());
    EXPECT_TRUE(delegate.attachments.empty());
  }
}

TEST(ExceptionHandlerServer, StopEndsTheLoopFromAnotherThread) {
  ScopedFileHandle server_sock, client_sock;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&server_sock,
                                                               &client_sock));
  ExceptionHandlerServer server;
  ASSERT_TRUE(server.InitializeWithClient(std::move(server_sock), false));
  RecordingDelegate delegate;
  std::thread stopper([&server] { server.Stop(); });
  server.Run(&delegate);  // Would block for good without the stop.
  stopper.join();
}

TEST(ExceptionHandlerServer, RefusesADescriptorThatIsNotASocket) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  ScopedFileHandle pipe_write(pipe_fds[1]);

  ExceptionHandlerServer server;
  test::LogCapture log;
  EXPECT_FALSE(
      server.InitializeWithClient(ScopedFileHandle(pipe_fds[0]), false));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("getsockopt")));
}

}  // namespace
}  // namespace wrenfold
