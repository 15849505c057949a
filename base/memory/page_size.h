// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_BASE_MEMORY_PAGE_SIZE_H_
#define WRENFOLD_BASE_MEMORY_PAGE_SIZE_H_

#include <stddef.h>

namespace wrenfold::base {

// The system page size in bytes.
size_t GetPageSize();

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_MEMORY_PAGE_SIZE_H_
