// Copyright 2026 The Wrenfold Authors

#include "util/misc/paths.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/logging.h"
#include "base/memory/page_size.h"

namespace wrenfold {

bool Paths::Executable(base::FilePath* path) {
  const size_t buffer_size = std::max(base::GetPageSize(), size_t{4096});
  std::unique_ptr<char[]> buffer(new char[buffer_size]);
  const ssize_t length = readlink("/proc/self/exe", buffer.get(), buffer_size);
  if (length < 0) {
    PLOG(ERROR) << "readlink";
    return false;
  }
  // readlink truncates silently: a full buffer may hold only part of the path.
  if (static_cast<size_t>(length) >= buffer_size) {
    LOG(ERROR) << "readlink";
    return false;
  }
  *path = base::FilePath(std::string(buffer.get(), length));
  return true;
}

}  // namespace wrenfold
