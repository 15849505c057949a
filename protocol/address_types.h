// Copyright 2026 The Wrenfold Authors
//
// Address and size types of a traced process. They are 64 bits wide for every
// client, so one type carries the addresses of 32-bit clients too.

#ifndef WRENFOLD_PROTOCOL_ADDRESS_TYPES_H_
#define WRENFOLD_PROTOCOL_ADDRESS_TYPES_H_

#include <stdint.h>

namespace wrenfold {

// An address in another process's address space.
using VMAddress = uint64_t;

// A size in another process's address space.
using VMSize = uint64_t;

// The same, as used by the Linux process-access code.
using LinuxVMAddress = VMAddress;
using LinuxVMSize = VMSize;

// Removes pointer-authentication bits from a code or data address. x86 has
// none, so the address comes back unchanged; callers that compare stack words
// with addresses still pass them through here so the comparison stays correct
// on any future target that does sign pointers.
constexpr VMAddress StripPACBits(VMAddress address) {
  return address;
}

}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_ADDRESS_TYPES_H_
