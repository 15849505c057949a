// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_MISC_PATHS_H_
#define WRENFOLD_UTIL_MISC_PATHS_H_

#include "base/files/file_path.h"

namespace wrenfold {

// Well-known paths of this process.
class Paths {
 public:
  Paths() = delete;

  // The running executable, from /proc/self/exe. Logs and returns false on
  // failure, and for a path too long to be read whole.
  static bool Executable(base::FilePath* path);
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_PATHS_H_
