// Copyright 2026 The Wrenfold Authors

#include "protocol/exception_handler_protocol.h"

namespace wrenfold {

ExceptionHandlerProtocol::ClientInformation::ClientInformation()
    : exception_information_address(0),
      sanitization_information_address(0),
      crash_loop_before_time(0) {}

ExceptionHandlerProtocol::ClientToServerMessage::ClientToServerMessage()
    : version(kVersion),
      type(kTypeCrashDumpRequest),
      requesting_thread_stack_address(0),
      // Zeroes the whole union, so no stale bytes ever leave the process.
      attachment_info() {
  // Makes client_info the active member; its copy assignment is trivial, so
  // the zeroed bytes after it stay as they are.
  client_info = ClientInformation();
}

}  // namespace wrenfold
