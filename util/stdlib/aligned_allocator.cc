// Copyright 2026 The Wrenfold Authors

#include "util/stdlib/aligned_allocator.h"

#include <stdlib.h>

#include "base/logging.h"

namespace wrenfold {

namespace {

// posix_memalign wants a multiple of sizeof(void*).
constexpr size_t kMinimumAlignment = 8;

}  // namespace

void* AlignedAllocate(size_t alignment, size_t size) {
  CHECK(alignment != 0 && (alignment & (alignment - 1)) == 0)
      << "alignment " << alignment;
  if (alignment < kMinimumAlignment)
    alignment = kMinimumAlignment;
  void* pointer;
  if (posix_memalign(&pointer, alignment, size) != 0)
    throw std::bad_alloc();
  return pointer;
}

void AlignedFree(void* pointer) {
  free(pointer);
}

}  // namespace wrenfold
