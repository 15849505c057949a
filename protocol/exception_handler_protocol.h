// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_PROTOCOL_EXCEPTION_HANDLER_PROTOCOL_H_
#define WRENFOLD_PROTOCOL_EXCEPTION_HANDLER_PROTOCOL_H_

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "protocol/address_types.h"

namespace wrenfold {

// The records exchanged between an application and its handler over a
// sequenced-packet credential socket (UnixCredentialSocket). Each record is
// moved as raw bytes in the host's byte order, one record per packet.
//
// Exchanges:
//  - Credentials check: the client sends a ClientToServerMessage of type
//    kTypeCheckCredentials; the handler answers {kTypeCredentials, 0} and the
//    client takes the handler's IDs from that packet's credentials.
//  - Crash dump on a dedicated socket: the client sends kTypeCrashDumpRequest;
//    the handler may send at most one kTypeSetPtracer and then at most one
//    kTypeForkBroker, each answered by the client with a 4-byte Errno status
//    before anything else is sent; after a successful kTypeForkBroker the
//    socket carries the broker's requests until the broker is told to exit;
//    the handler ends with exactly one kTypeCrashDumpComplete or
//    kTypeCrashDumpFailed.
//  - Crash dump on a shared socket: the client blocks kDumpDoneSignal, sends
//    kTypeCrashDumpRequest and waits for that signal. The handler never
//    writes to a shared socket.
//  - Attachments: kTypeAddAttachment / kTypeRemoveAttachment are one-way.
class ExceptionHandlerProtocol {
 public:
  ExceptionHandlerProtocol() = delete;

  // The status a client answers kTypeSetPtracer and kTypeForkBroker with:
  // 0 for success, otherwise an errno value.
  using Errno = int32_t;

  // A one-byte yes or no, as the ptrace broker answers.
  enum Bool : char { kBoolFalse = 0, kBoolTrue = 1 };

  // The version a ClientToServerMessage is built with.
  static constexpr int32_t kVersion = 1;

  // On a shared socket the handler wakes a waiting client with this signal.
  static constexpr int kDumpDoneSignal = SIGCONT;

  // Where the handler finds the crash details in a client's memory.
  struct ClientInformation {
    ClientInformation();

    // Address of the client's ExceptionInformation record.
    VMAddress exception_information_address;
    // Address of a SanitizationInformation record, or 0 for none.
    VMAddress sanitization_information_address;
    // Carried but not interpreted by the handler; 0.
    uint64_t crash_loop_before_time;
  };

  // The file named by an attachment message.
  struct AttachmentInformation {
    // A NUL-terminated file path; longer paths are cut to fit.
    char path[4096];
  };

  // The one message a client sends per packet.
  struct ClientToServerMessage {
    enum Type : int32_t {
      // Asks for a reply whose credentials name the handler.
      kTypeCheckCredentials = 0,
      // Asks for a dump of the sender; client_info is valid.
      kTypeCrashDumpRequest = 1,
      // Adds attachment_info.path to the files attached to future reports.
      kTypeAddAttachment = 2,
      // Removes attachment_info.path from that list.
      kTypeRemoveAttachment = 3,
    };

    // Sets kVersion and kTypeCrashDumpRequest and zeroes everything else.
    ClientToServerMessage();

    // kVersion (not checked by the handler).
    int32_t version;
    // What is asked for.
    Type type;
    // An address inside the requesting thread's stack, or 0.
    VMAddress requesting_thread_stack_address;
    // Which member is meaningful depends on |type|; the other bytes are not.
    union {
      // For kTypeCrashDumpRequest.
      ClientInformation client_info;
      // For kTypeAddAttachment and kTypeRemoveAttachment.
      AttachmentInformation attachment_info;
    };
  };

  // The messages the handler sends to a client on a dedicated socket.
  struct ServerToClientMessage {
    enum Type : int32_t {
      // The answer to kTypeCheckCredentials.
      kTypeCredentials = 0,
      // Asks the client to fork a broker that traces it for the handler.
      kTypeForkBroker = 1,
      // Asks the client to allow |pid| to trace it.
      kTypeSetPtracer = 2,
      // The dump request has been served.
      kTypeCrashDumpComplete = 3,
      // The client cannot be dumped.
      kTypeCrashDumpFailed = 4,
    };

    // What is sent.
    Type type;
    // For kTypeSetPtracer, the process that the client must allow to trace
    // it; otherwise not meaningful.
    pid_t pid;
  };
};

static_assert(sizeof(ExceptionHandlerProtocol::ClientInformation) == 24);
static_assert(offsetof(ExceptionHandlerProtocol::ClientInformation,
                       sanitization_information_address) == 8);
static_assert(offsetof(ExceptionHandlerProtocol::ClientInformation,
                       crash_loop_before_time) == 16);

static_assert(sizeof(ExceptionHandlerProtocol::AttachmentInformation) == 4096);

static_assert(sizeof(ExceptionHandlerProtocol::ClientToServerMessage) == 4112);
static_assert(offsetof(ExceptionHandlerProtocol::ClientToServerMessage,
                       type) == 4);
static_assert(offsetof(ExceptionHandlerProtocol::ClientToServerMessage,
                       requesting_thread_stack_address) == 8);
static_assert(offsetof(ExceptionHandlerProtocol::ClientToServerMessage,
                       client_info) == 16);
static_assert(offsetof(ExceptionHandlerProtocol::ClientToServerMessage,
                       attachment_info) == 16);

static_assert(sizeof(ExceptionHandlerProtocol::ServerToClientMessage) == 8);
static_assert(offsetof(ExceptionHandlerProtocol::ServerToClientMessage, pid) ==
              4);

static_assert(sizeof(ExceptionHandlerProtocol::Errno) == 4);
static_assert(sizeof(ExceptionHandlerProtocol::Bool) == 1);

}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_EXCEPTION_HANDLER_PROTOCOL_H_
