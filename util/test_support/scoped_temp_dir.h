// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_SCOPED_TEMP_DIR_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_SCOPED_TEMP_DIR_H_

#include "base/files/file_path.h"

namespace wrenfold {
namespace test {

// A new, empty directory under $TMPDIR (or /tmp), removed with everything in
// it on destruction. Each object has its own directory, so tests that run in
// parallel do not meet.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  ~ScopedTempDir();

  const base::FilePath& path() const { return path_; }

 private:
  base::FilePath path_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_SCOPED_TEMP_DIR_H_
