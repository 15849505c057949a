// Copyright 2026 The Wrenfold Authors

#include "util/test_support/scoped_temp_dir.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/logging.h"

namespace wrenfold {
namespace test {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  PLOG_IF(ERROR, remove(path) != 0) << "remove " << path;
  return 0;
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const char* tmpdir = getenv("TMPDIR");
  std::string name = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") +
                     "/wrenfold_test.XXXXXX";
  PCHECK(mkdtemp(&name[0]) != nullptr) << "mkdtemp";
  path_ = base::FilePath(name);
}

ScopedTempDir::~ScopedTempDir() {
  // Depth first, without following symbolic links out of the directory.
  nftw(path_.value().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace test
}  // namespace wrenfold
