// Copyright 2026 The Wrenfold Authors
//
// Width traits for structures as they lie in a client's memory. A record that
// holds client pointers is written once as a template over these traits and
// instantiated for 32-bit and 64-bit clients, so the two layouts cannot drift
// apart.

#ifndef WRENFOLD_PROTOCOL_TRAITS_H_
#define WRENFOLD_PROTOCOL_TRAITS_H_

#include <stdint.h>

namespace wrenfold {
namespace internal {

// A 32-bit x86 client.
struct Traits32 {
  using Pointer = uint32_t;       // a client address
  using SignedPointer = int32_t;  // a distance between client addresses
  static constexpr bool kIs64Bit = false;
};

// A 64-bit x86-64 client.
struct Traits64 {
  using Pointer = uint64_t;
  using SignedPointer = int64_t;
  static constexpr bool kIs64Bit = true;
};

// The width of the code being compiled: used by the client library to check
// that its own objects match the records the handler reads.
#if defined(__LP64__)
using TraitsNative = Traits64;
#else
using TraitsNative = Traits32;
#endif

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_TRAITS_H_
