// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_MISC_PRODUCT_VERSION_H_
#define WRENFOLD_UTIL_MISC_PRODUCT_VERSION_H_

namespace wrenfold {

// The product's version, as the tools print it and minidumps record it.
inline constexpr char kProductVersion[] = "0.8.0";

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_PRODUCT_VERSION_H_
