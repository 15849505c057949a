// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_MISC_RANDOM_STRING_H_
#define WRENFOLD_UTIL_MISC_RANDOM_STRING_H_

#include <string>

namespace wrenfold {

// 16 random upper-case ASCII letters, for unique temporary names.
std::string RandomString();

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_RANDOM_STRING_H_
