// Copyright 2026 The Wrenfold Authors

#include "util/misc/reinterpret_bytes.h"

#include <string.h>

#include <algorithm>

#include "base/logging.h"

namespace wrenfold {
namespace internal {

bool ReinterpretBytesImpl(const char* data,
                          size_t data_size,
                          char* dest,
                          size_t dest_size) {
  // The bytes that do not fit must carry no value (little-endian: the high
  // bytes of a wider integer).
  for (size_t i = dest_size; i < data_size; ++i) {
    if (data[i] != 0) {
      LOG(ERROR) << "information loss";
      return false;
    }
  }
  memset(dest, 0, dest_size);
  memcpy(dest, data, std::min(data_size, dest_size));
  return true;
}

}  // namespace internal
}  // namespace wrenfold
