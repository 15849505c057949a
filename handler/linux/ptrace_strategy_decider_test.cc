// Copyright 2026 The Wrenfold Authors

#include "handler/linux/ptrace_strategy_decider.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "util/linux/socket.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::HasSubstr;
using Strategy = PtraceStrategyDecider::Strategy;
using ServerToClientMessage = ExceptionHandlerProtocol::ServerToClientMessage;

// This machine has no Yama: the scope is read from a file in a temporary
// directory instead of /proc/sys/kernel/yama/ptrace_scope, and the
// capability probe is replaced (everything runs as root here), so that every
// branch of the decision can be exercised.
class PtraceStrategyDeciderTest : public testing::Test {
 protected:
  // Every case in a test uses this same path; whether the file exists there is what separates the
  // no-Yama cases from the scope-file cases.
  std::string ScopePath() const {
    return temp_dir_.path().Append("ptrace_scope").value();
  }

  // The bytes are written exactly as given, so a case controls whether the trailing newline that
  // ParsePtraceScope requires is present.
  void WriteScopeFile(const std::string& contents) {
    test::WriteFileBytes(base::FilePath(ScopePath()), contents);
  }

  test::ScopedTempDir temp_dir_;
};

// What the client end of the socket received, read without blocking.
std::vector<ServerToClientMessage> DrainMessages(int client_sock) {
  // Collects every message the decider sent to the client, in the order they were sent, so they
  // can be compared with the expected sequence.
  std::vector<ServerToClientMessage> messages;
  ServerToClientMessage message;
  // The loop ends at the first recv that does not return one whole message. With MSG_DONTWAIT this
  // includes the error from an empty queue, so draining never blocks.
  while (recv(client_sock, &message, sizeof(message), MSG_DONTWAIT) ==
         sizeof(message)) {
    messages.push_back(message);
  }
  return messages;
}

// Each row sets up a scope file, the client's queued answers and the credentials. It then checks
// the chosen strategy, one expected log line and the exact sequence of requests sent to the
// client.
TEST_F(PtraceStrategyDeciderTest, DecisionTable) {
  constexpr uid_t kOtherUid = 12345;
  constexpr ServerToClientMessage::Type kSetPtracer =
      ServerToClientMessage::kTypeSetPtracer;
  constexpr ServerToClientMessage::Type kForkBroker =
      ServerToClientMessage::kTypeForkBroker;

  struct Case {
    const char* name;
    // Contents of the scope file; nullopt: no file.
    std::optional<std::string> scope;
    bool client_is_other_user;
    bool have_cap_sys_ptrace;
    bool multiple_clients;
    // Status answers the client queues up before the decision.
    std::vector<ExceptionHandlerProtocol::Errno> answers;
    // Whether the client stops sending after its answers.
    bool client_stops_sending;
    Strategy expected;
    std::vector<ServerToClientMessage::Type> expected_messages;
    // A line expected in the log, or "".
    const char* expected_log;
  };
  // Answers are used in the order they are queued. In "restricted, ptracer refused, broker
  // forked", SetPtracer reads EPERM and logs it, then TryForkingBroker reads 0 and gives
  // kUseBroker. Its same-user and capability flags do not matter, because the restricted branch
  // never checks either.
  const Case cases[] = {
      {"no yama, same user", std::nullopt, false, false, false, {}, false,
       Strategy::kDirectPtrace, {}, ""},
      {"no yama, other user with capability", std::nullopt, true, true, false,
       {}, false, Strategy::kDirectPtrace, {}, ""},
      {"no yama, other user, shared socket", std::nullopt, true, false, true,
       {}, false, Strategy::kNoPtrace, {}, ""},
      {"no yama, other user, broker forked", std::nullopt, true, false, false,
       {0}, false, Strategy::kUseBroker, {kForkBroker}, ""},
      {"no yama, other user, broker refused", std::nullopt, true, false, false,
       {EPERM}, false, Strategy::kNoPtrace, {kForkBroker},
       "Handler Client ForkBroker"},
      {"no yama, other user, client gone quiet", std::nullopt, true, false,
       false, {}, true, Strategy::kError, {kForkBroker}, ""},
      {"classic scope file", "0\n", true, false, false, {0}, false,
       Strategy::kUseBroker, {kForkBroker}, ""},
      {"restricted, shared socket", "1\n", true, false, true, {}, false,
       Strategy::kDirectPtrace, {}, ""},
      {"restricted, ptracer set", "1\n", true, false, false, {0}, false,
       Strategy::kDirectPtrace, {kSetPtracer}, ""},
      {"restricted, ptracer refused, broker forked", "1\n", false, true, false,
       {EPERM, 0}, false, Strategy::kUseBroker, {kSetPtracer, kForkBroker},
       "Handler Client SetPtracer"},
      {"restricted, both refused", "1\n", true, false, false, {EPERM, EPERM},
       false, Strategy::kNoPtrace, {kSetPtracer, kForkBroker},
       "Handler Client ForkBroker"},
      {"restricted, client gone quiet", "1\n", true, false, false, {}, true,
       Strategy::kError, {kSetPtracer}, ""},
      {"admin only with capability", "2\n", true, true, false, {}, false,
       Strategy::kDirectPtrace, {}, ""},
      {"admin only without capability", "2\n", false, false, false, {}, false,
       Strategy::kNoPtrace, {}, "no ptrace"},
      {"no attach", "3\n", false, true, false, {}, false, Strategy::kNoPtrace,
       {}, "no ptrace"},
      {"scope out of range", "5\n", false, true, false, {}, false,
       Strategy::kError, {}, "invalid ptrace scope"},
      {"scope without newline", "1", false, true, false, {}, false,
       Strategy::kError, {}, "format error"},
      {"empty scope file", "", false, true, false, {}, false, Strategy::kError,
       {}, "format error"},
      {"scope not a number", "one\n", false, true, false, {}, false,
       Strategy::kError, {}, "Unknown ptrace scope"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's file so that a nullopt scope really means no file. When nothing
    // is there to remove, the error is ignored.
    unlink(ScopePath().c_str());
    if (c.scope) {
      WriteScopeFile(*c.scope);
    }

    // A fresh pair for each row keeps unread answers or unsent requests from leaking into the next
    // row.
    ScopedFileHandle handler_sock, client_sock;
    ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(
        &handler_sock, &client_sock));
    // All answers are queued before the decision runs on this same thread. This works because each
    // request is sent first and then exactly one 4-byte status is read for it.
    for (ExceptionHandlerProtocol::Errno answer : c.answers) {
      ASSERT_EQ(write(client_sock.get(), &answer, sizeof(answer)),
                static_cast<ssize_t>(sizeof(answer)));
    }
    // Shutting down the client's write side gives the handler end-of-stream instead of a 4-byte
    // status, so the exchange fails with kError.
    if (c.client_stops_sending) {
      ASSERT_EQ(shutdown(client_sock.get(), SHUT_WR), 0);
    }

    // A pid from getpid() passes the pid < 1 check. kOtherUid differs from getuid() unless the
    // test itself runs as uid 12345.
    ucred creds = {};
    creds.pid = getpid();
    creds.uid = c.client_is_other_user ? kOtherUid : getuid();
    creds.gid = getgid();

    // The flag is captured by value, so the lambda answers the same way each time, in place of the
    // kernel probe.
    const bool have_cap = c.have_cap_sys_ptrace;
    PtraceStrategyDeciderImpl decider(base::FilePath(ScopePath()),
                                      [have_cap] { return have_cap; });
    // Created just before the call, so only the lines logged during this decision are collected.
    test::LogCapture log;
    const Strategy strategy =
        decider.ChooseStrategy(handler_sock.get(), c.multiple_clients, creds);
    const std::vector<std::string> messages = log.Messages();

    EXPECT_EQ(strategy, c.expected);
    // An empty expected_log has a zero first character, which skips the log check.
    if (*c.expected_log) {
      EXPECT_THAT(messages, Contains(HasSubstr(c.expected_log)));
    }

    const std::vector<ServerToClientMessage> sent =
        DrainMessages(client_sock.get());
    ASSERT_EQ(sent.size(), c.expected_messages.size());
    for (size_t index = 0; index < sent.size(); ++index) {
      EXPECT_EQ(sent[index].type, c.expected_messages[index]);
      // The SetPtracer request carries the handler's pid, which here is the test process itself.
      if (sent[index].type == kSetPtracer) {
        EXPECT_EQ(sent[index].pid, getpid());
      }
    }
  }
}

// A directory at the path fails the IsRegularFile test, so the scope is taken to be classic, just
// as if no file existed.
TEST_F(PtraceStrategyDeciderTest, ScopeFileThatIsNotRegularMeansClassic) {
  ASSERT_EQ(mkdir(ScopePath().c_str(), 0755), 0);
  EXPECT_EQ(GetPtraceScope(base::FilePath(ScopePath())), PtraceScope::kClassic);
}

// "4\n" parses as a number but fails the range check, because kUnknown lies above kNoAttach.
// "1\n\n" loses only its last newline, which leaves "1\n" for StringToInt to reject.
TEST(PtraceStrategyDecider, ParsePtraceScope) {
  const struct {
    const char* contents;
    PtraceScope expected;
  } cases[] = {
      {"0\n", PtraceScope::kClassic},   {"1\n", PtraceScope::kRestricted},
      {"2\n", PtraceScope::kAdminOnly}, {"3\n", PtraceScope::kNoAttach},
      {"4\n", PtraceScope::kUnknown},   {"-1\n", PtraceScope::kUnknown},
      {"1\n\n", PtraceScope::kUnknown}, {"\n", PtraceScope::kUnknown},
      {" 1\n", PtraceScope::kUnknown},  {"1", PtraceScope::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    // Each bad input logs an error line; the capture collects it.
    test::LogCapture log;
    EXPECT_EQ(ParsePtraceScope(c.contents), c.expected);
  }
}

TEST(PtraceStrategyDecider, InvalidCredentialsMeanNoPtrace) {
  ScopedFileHandle s1, s2;
  ASSERT_TRUE(UnixCredentialSocket::CreateCredentialSocketpair(&s1, &s2));
  // This uses the real /proc path, but the pid check runs before the scope is read, so the
  // machine's Yama setting cannot change the result.
  PtraceStrategyDeciderImpl decider;
  ucred creds = {};
  creds.pid = 0;
  test::LogCapture log;
  EXPECT_EQ(decider.ChooseStrategy(s1.get(), false, creds),
            Strategy::kNoPtrace);
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("invalid credentials")));
}

// Cross-checks the capability probe against the kernel's own report of the
// effective set in /proc/self/status.
TEST(PtraceStrategyDecider, HaveCapSysPtraceMatchesProcStatus) {
  std::string status;
  ASSERT_TRUE(LoggingReadEntireFile(base::FilePath("/proc/self/status"),
                                    &status));
  // "CapEff:\t" is 8 characters long, so pos + 8 is where the hexadecimal effective mask begins.
  const size_t pos = status.find("CapEff:\t");
  ASSERT_NE(pos, std::string::npos);
  const unsigned long long effective =
      strtoull(status.c_str() + pos + 8, nullptr, 16);
  // Bit 19 is CAP_SYS_PTRACE, as the static_assert in HaveCapSysPtrace pins down.
  EXPECT_EQ(HaveCapSysPtrace(), ((effective >> 19) & 1) != 0);
}

}  // namespace
}  // namespace wrenfold
