// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_STDLIB_STRLCPY_H_
#define WRENFOLD_UTIL_STDLIB_STRLCPY_H_

#include <stddef.h>

namespace wrenfold {

// strlcpy for NUL-terminated UTF-16: copies at most |length| - 1 code units
// and a terminating zero into |destination| (nothing when |length| is 0), and
// returns the length of |source| in code units. A result >= |length| means
// the copy was truncated.
size_t c16lcpy(char16_t* destination, const char16_t* source, size_t length);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_STDLIB_STRLCPY_H_
