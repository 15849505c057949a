// Copyright 2026 The Wrenfold Authors
//
// Random numbers from /dev/urandom. The device is opened on first use and
// kept open for the life of the process. Without a working random source no
// report or client identifier can be made, so failing to open or read it is
// fatal.

#ifndef WRENFOLD_BASE_RAND_UTIL_H_
#define WRENFOLD_BASE_RAND_UTIL_H_

#include <stddef.h>
#include <stdint.h>

namespace wrenfold::base {

// Fills |output| with |output_length| random bytes.
void RandBytes(void* output, size_t output_length);

uint64_t RandUint64();

// A uniformly distributed value in [0, range). |range| must be non-zero.
uint64_t RandGenerator(uint64_t range);

// A uniformly distributed value in [min, max], both ends included.
// |min| must not exceed |max|.
int RandInt(int min, int max);

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_RAND_UTIL_H_
