// Copyright 2026 The Wrenfold Authors

#include "util/misc/random_string.h"

#include "base/rand_util.h"

namespace wrenfold {

std::string RandomString() {
  constexpr size_t kLength = 16;
  std::string random_string;
  random_string.reserve(kLength);
  // RandInt's bounds are inclusive, so both 'A' and 'Z' can appear; the reserve above avoids
  // reallocating during the 16 appends.
  for (size_t i = 0; i < kLength; ++i)
    random_string.push_back(static_cast<char>(base::RandInt('A', 'Z')));
  return random_string;
}

}  // namespace wrenfold
