// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_MISC_REINTERPRET_BYTES_H_
#define WRENFOLD_UTIL_MISC_REINTERPRET_BYTES_H_

#include <stddef.h>

#include <type_traits>

namespace wrenfold {

namespace internal {

bool ReinterpretBytesImpl(const char* data,
                          size_t data_size,
                          char* dest,
                          size_t dest_size);

}  // namespace internal

// Copies the bytes of |from| into |to|, zero-filling any bytes of |to| beyond
// |from|'s size. Narrowing is allowed only when every dropped byte is zero;
// otherwise |to| is left unchanged, "information loss" is logged and the
// result is false. Used to move register and ELF field values between native
// and fixed-width types.
template <typename From, typename To>
bool ReinterpretBytes(const From& from, To* to) {
  static_assert(std::is_trivially_copyable_v<From>);
  static_assert(std::is_trivially_copyable_v<To>);
  return internal::ReinterpretBytesImpl(reinterpret_cast<const char*>(&from),
                                        sizeof(From),
                                        reinterpret_cast<char*>(to),
                                        sizeof(To));
}

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_REINTERPRET_BYTES_H_
