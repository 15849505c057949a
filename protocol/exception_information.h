// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_PROTOCOL_EXCEPTION_INFORMATION_H_
#define WRENFOLD_PROTOCOL_EXCEPTION_INFORMATION_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "protocol/address_types.h"

namespace wrenfold {

// What a crashing client leaves in its own memory for the handler: where the
// signal's details are. Packed on 4-byte boundaries, 20 bytes, the same for
// 32- and 64-bit clients (the handler reads these bytes from the client).
#pragma pack(push, 4)
struct ExceptionInformation {
  // Address of the siginfo_t of the crash signal.
  LinuxVMAddress siginfo_address;
  // Address of the ucontext_t handed to the signal handler.
  LinuxVMAddress context_address;
  // Kernel thread ID of the thread that took the signal.
  pid_t thread_id;
};
#pragma pack(pop)

static_assert(sizeof(ExceptionInformation) == 20);
static_assert(offsetof(ExceptionInformation, context_address) == 8);
static_assert(offsetof(ExceptionInformation, thread_id) == 16);

}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_EXCEPTION_INFORMATION_H_
