// Copyright 2026 The Wrenfold Authors

#include "util/stdlib/strlcpy.h"

namespace wrenfold {

size_t c16lcpy(char16_t* destination, const char16_t* source, size_t length) {
  // The full source length is measured first, because it is returned even when the copy is
  // truncated.
  size_t source_length = 0;
  while (source[source_length] != 0)
    ++source_length;
  if (length != 0) {
    // With "abcd" and length 3, copy is 2 and the terminator goes at index 2.
    const size_t copy = source_length < length ? source_length : length - 1;
    for (size_t i = 0; i < copy; ++i)
      destination[i] = source[i];
    destination[copy] = 0;
  }
  return source_length;
}

}  // namespace wrenfold
