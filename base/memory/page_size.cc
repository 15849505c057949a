// Copyright 2026 The Wrenfold Authors

#include "base/memory/page_size.h"

#include <unistd.h>

namespace wrenfold::base {

size_t GetPageSize() {
  // Fixed for the life of the process; asked once.
  static const size_t page_size = static_cast<size_t>(getpagesize());
  return page_size;
}

}  // namespace wrenfold::base
