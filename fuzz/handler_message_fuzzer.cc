// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: the handler's receipt of client messages. Any process of
// an application may write to the handler's socket, so every packet is
// outside input. The input is a few packets of any size, the first carrying
// some descriptors, written to a real socket pair and served by the real
// event loop (ExceptionHandlerServer) with a recording delegate. What the
// loop does must be what the protocol says for exactly those packets: a
// well-formed packet is served (a reply, a capture with the packet's own
// client information, an attachment with the packet's path), a malformed
// one is skipped on a shared socket and ends a dedicated one, and no
// received descriptor outlives its packet.
//
// Input: one byte of flags (bit 0: shared socket; bits 1-3: descriptors with
// the first packet; bits 4-5: the strategy, error, none or direct tracing,
// as the broker needs a client that forks one; bit 6: captures succeed), then
// per packet one byte of size (within +-16 of a message: that far from a
// whole message, otherwise that many bytes) and the packet's leading bytes,
// as many as the next two bytes say; the rest of a packet is zeros.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"
#include "fuzz/fuzz_support.h"
#include "handler/linux/exception_handler_server.h"
#include "handler/linux/ptrace_strategy_decider.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "util/linux/socket.h"

namespace {

using Protocol = wrenfold::ExceptionHandlerProtocol;
using Message = Protocol::ClientToServerMessage;
using Reply = Protocol::ServerToClientMessage;
using Strategy = wrenfold::PtraceStrategyDecider::Strategy;

constexpr size_t kMaxPackets = 8;

using wrenfold::fuzz::Require;

size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  Require(dir != nullptr, "opendir");
  size_t count = 0;
  while (readdir(dir))
    ++count;
  closedir(dir);
  return count;
}

class FixedDecider final : public wrenfold::PtraceStrategyDecider {
 public:
  explicit FixedDecider(Strategy strategy) : strategy_(strategy) {}
  Strategy ChooseStrategy(int, bool, const ucred&) override {
    return strategy_;
  }

 private:
  Strategy strategy_;
};

// One thing the delegate was asked to do, or one reply, in order.
struct Call {
  enum Kind { kCapture, kAddAttachment, kRemoveAttachment } kind;
  std::string bytes;  // the client information, or the path
  bool operator==(const Call& other) const {
    return kind == other.kind && bytes == other.bytes;
  }
};

class RecordingDelegate final : public wrenfold::ExceptionHandlerServer::Delegate {
 public:
  explicit RecordingDelegate(bool succeed) : succeed_(succeed) {}

  bool HandleException(pid_t client_process_id,
                       const wrenfold::ClientIdentity& client,
                       const Protocol::ClientInformation& info,
                       wrenfold::VMAddress,
                       pid_t*,
                       wrenfold::UUID*) override {
    Require(client_process_id == getpid() && client.uid == getuid() &&
                client.gid == getgid(),
            "a capture of other than the sender");
    calls.push_back(
        {Call::kCapture,
         std::string(reinterpret_cast<const char*>(&info), sizeof(info))});
    return succeed_;
  }
  bool HandleExceptionWithBroker(pid_t,
                                 const wrenfold::ClientIdentity&,
                                 const Protocol::ClientInformation&,
                                 int,
                                 wrenfold::UUID*) override {
    Require(false, "a broker the strategy never chose");
    return false;
  }
  void AddAttachment(const wrenfold::base::FilePath& attachment) override {
    calls.push_back({Call::kAddAttachment, attachment.value()});
  }
  void RemoveAttachment(const wrenfold::base::FilePath& attachment) override {
    calls.push_back({Call::kRemoveAttachment, attachment.value()});
  }

  std::vector<Call> calls;

 private:
  bool succeed_;
};

// Sends |packet| with |fd_count| descriptors (more than a receiver takes).
void Send(int sock, const std::string& packet, size_t fd_count) {
  std::vector<int> fds(fd_count);
  for (int& fd : fds) {
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "open");
  }
  iovec iov = {const_cast<char*>(packet.data()), packet.size()};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
  if (fd_count) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
    memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fd_count);
  }
  Require(sendmsg(sock, &msg, MSG_NOSIGNAL) ==
              static_cast<ssize_t>(packet.size()),
          "sendmsg");
  for (int fd : fds)
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();
  if (size < 1)
    return 0;
  const size_t descriptors_at_start = OpenDescriptors();
  const bool shared = data[0] & 1;
  const size_t fd_count = (data[0] >> 1) & 7;
  const Strategy strategy =
      std::min(static_cast<Strategy>((data[0] >> 4) & 3), Strategy::kDirectPtrace);
  const bool succeed = data[0] & 0x40;

  std::vector<std::string> packets;
  size_t at = 1;
  while (at < size && packets.size() < kMaxPackets) {
    const int8_t delta = static_cast<int8_t>(data[at++]);
    const size_t packet_size =
        delta >= -16 && delta <= 16
            ? sizeof(Message) + delta
            : static_cast<uint8_t>(delta);
    size_t given = 0;
    if (at + 2 <= size) {
      given = data[at] | (data[at + 1] << 8);
      at += 2;
    }
    given = std::min({given, size - at, packet_size});
    std::string packet(packet_size, '\0');
    memcpy(packet.data(), data + at, given);
    at += given;
    packets.push_back(std::move(packet));
  }

  // What the protocol asks of the handler for these packets.
  std::vector<Call> expected_calls;
  std::vector<Reply::Type> expected_replies;
  // A socket dropped with packets still unread is reset: the kernel then
  // fails the client's next read, before any reply still queued for it.
  bool expect_reset = false;
  for (size_t i = 0; i < packets.size(); ++i) {
    expect_reset = i + 1 < packets.size();
    const std::string& packet = packets[i];
    const bool well_formed = packet.size() == sizeof(Message) &&
                             (i != 0 || fd_count <=
                                 wrenfold::UnixCredentialSocket::kMaxSendRecvMsgFDs);
    if (!well_formed) {
      if (shared)
        continue;
      break;
    }
    Message message;
    memcpy(static_cast<void*>(&message), packet.data(), sizeof(message));
    bool go_on = true;
    switch (message.type) {
      case Message::kTypeCheckCredentials:
        expected_replies.push_back(Reply::kTypeCredentials);
        break;
      case Message::kTypeCrashDumpRequest:
        if (strategy == Strategy::kError) {
          go_on = false;
        } else if (strategy == Strategy::kNoPtrace) {
          if (!shared)
            expected_replies.push_back(Reply::kTypeCrashDumpFailed);
        } else {
          expected_calls.push_back(
              {Call::kCapture,
               std::string(reinterpret_cast<const char*>(&message.client_info),
                           sizeof(message.client_info))});
          if (!shared)
            expected_replies.push_back(succeed ? Reply::kTypeCrashDumpComplete
                                               : Reply::kTypeCrashDumpFailed);
        }
        break;
      case Message::kTypeAddAttachment:
      case Message::kTypeRemoveAttachment: {
        const char* path = message.attachment_info.path;
        const size_t length = strnlen(path, sizeof(message.attachment_info.path));
        if (length > 0 && length < sizeof(message.attachment_info.path)) {
          expected_calls.push_back(
              {message.type == Message::kTypeAddAttachment
                   ? Call::kAddAttachment
                   : Call::kRemoveAttachment,
               std::string(path, length)});
        }
        break;
      }
      default:
        go_on = shared;
        break;
    }
    if (!go_on) {
      expect_reset = i + 1 < packets.size();
      break;
    }
  }

  {
    wrenfold::ScopedFileHandle client;
    wrenfold::ScopedFileHandle server_end;
    Require(wrenfold::UnixCredentialSocket::CreateCredentialSocketpair(
                &client, &server_end),
            "socketpair");
    for (size_t i = 0; i < packets.size(); ++i)
      Send(client.get(), packets[i], i == 0 ? fd_count : 0);
    // The client is done writing, but still reads its replies.
    Require(shutdown(client.get(), SHUT_WR) == 0, "shutdown");

    RecordingDelegate delegate(succeed);
    {
      wrenfold::ExceptionHandlerServer server;
      server.SetPtraceStrategyDecider(std::make_unique<FixedDecider>(strategy));
      Require(server.InitializeWithClient(std::move(server_end), shared),
              "server");
      server.Run(&delegate);
    }
    Require(delegate.calls == expected_calls,
            "the delegate asked other than the packets say");

    std::vector<Reply::Type> replies;
    Reply reply;
    ssize_t received;
    while ((received = recv(client.get(), &reply, sizeof(reply), MSG_DONTWAIT)) >
           0) {
      Require(received == sizeof(reply), "a reply of the wrong size");
      replies.push_back(reply.type);
    }
    const bool reset = received < 0 && errno == ECONNRESET;
    Require(reset == expect_reset, "a reset other than the packets say");
    if (reset) {
      Require(replies.size() <= expected_replies.size() &&
                  std::equal(replies.begin(), replies.end(),
                             expected_replies.begin()),
              "replies before a reset other than the packets say");
    } else {
      Require(replies == expected_replies, "replies other than the packets say");
    }
  }
  Require(OpenDescriptors() == descriptors_at_start,
          "a descriptor left open");
  return 0;
}
