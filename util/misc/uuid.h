// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_MISC_UUID_H_
#define WRENFOLD_UTIL_MISC_UUID_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace wrenfold {

// A 16-byte report or client identifier. Where it is stored in a file or a
// stream it is written as it lies in memory: data_1..data_3 in host
// (little-endian) order, then the eight bytes of data_4 and data_5. Only
// InitializeFromBytes reads network order.
struct UUID {
  // Text form: 36 characters, lower-case hex with dashes at 8, 13, 18, 23.
  static constexpr size_t kStringLength = 36;

  bool operator==(const UUID& other) const;
  bool operator!=(const UUID& other) const { return !operator==(other); }
  // Byte-wise order of the records as they lie in memory (for maps only).
  bool operator<(const UUID& other) const;

  void InitializeToZero();

  // From 16 bytes in network order (data_1..data_3 big-endian).
  void InitializeFromBytes(const uint8_t* bytes);

  // From the text form, hex digits of either case. Leaves the UUID unchanged
  // and returns false unless |string| is exactly that form.
  bool InitializeFromString(std::string_view string);

  // A random version-4 UUID of the RFC 4122 variant. Always returns true.
  bool InitializeWithNew();

  std::string ToString() const;

  uint32_t data_1 = 0;   // first group
  uint16_t data_2 = 0;   // second group
  uint16_t data_3 = 0;   // third group; version in the top four bits
  uint8_t data_4[2] = {};  // fourth group; variant in the top bits of [0]
  uint8_t data_5[6] = {};  // fifth group
};
static_assert(sizeof(UUID) == 16, "UUID must be a 16-byte record");
static_assert(offsetof(UUID, data_4) == 8);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_UUID_H_
