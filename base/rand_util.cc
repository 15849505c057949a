// Copyright 2026 The Wrenfold Authors

#include "base/rand_util.h"

#include <fcntl.h>

#include <limits>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace wrenfold::base {

namespace {

// Opened once, under the thread-safe initialisation of a function-local
// static; reads from it need no lock.
int GetUrandomFD() {
  static const int urandom_fd = [] {
    int fd = HANDLE_EINTR(
        open("/dev/urandom", O_RDONLY | O_NOCTTY | O_CLOEXEC));
    PCHECK(fd >= 0) << "open /dev/urandom";
    return fd;
  }();
  return urandom_fd;
}

}  // namespace

void RandBytes(void* output, size_t output_length) {
  if (output_length == 0)
    return;
  const bool success =
      ReadFromFD(GetUrandomFD(), static_cast<char*>(output), output_length);
  CHECK(success);
}

uint64_t RandUint64() {
  uint64_t number;
  RandBytes(&number, sizeof(number));
  return number;
}

uint64_t RandGenerator(uint64_t range) {
  CHECK_GT(range, 0u);
  // Values at or above the largest multiple of |range| that fits would make
  // the low results more likely; draw again instead.
  const uint64_t max_acceptable_value =
      (std::numeric_limits<uint64_t>::max() / range) * range - 1;
  uint64_t value;
  do {
    value = RandUint64();
  } while (value > max_acceptable_value);
  return value % range;
}

int RandInt(int min, int max) {
  CHECK_LE(min, max);
  // Computed in 64 bits: the full int range has 2^32 values.
  const uint64_t range =
      static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
  return static_cast<int>(min + static_cast<int64_t>(RandGenerator(range)));
}

}  // namespace wrenfold::base
