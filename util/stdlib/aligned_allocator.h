// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_STDLIB_ALIGNED_ALLOCATOR_H_
#define WRENFOLD_UTIL_STDLIB_ALIGNED_ALLOCATOR_H_

#include <stddef.h>

#include <limits>
#include <new>
#include <vector>

namespace wrenfold {

// Memory aligned to |alignment|, which must be a non-zero power of two (a
// fatal check: callers pass constants); alignments below 8 are raised to 8.
// Failure to allocate throws std::bad_alloc, as operator new does, so that
// AlignedAllocator meets the standard allocator requirements.
void* AlignedAllocate(size_t alignment, size_t size);

// Releases memory from AlignedAllocate. Null is ignored.
void AlignedFree(void* pointer);

// A standard allocator for containers of over-aligned data (such as buffers
// for fxsave).
template <class T, size_t Alignment = alignof(T)>
struct AlignedAllocator {
  using value_type = T;

  template <class U>
  struct rebind {
    using other = AlignedAllocator<U, Alignment>;
  };

  AlignedAllocator() noexcept = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T))
      throw std::bad_array_new_length();
    return static_cast<T*>(AlignedAllocate(Alignment, n * sizeof(T)));
  }

  void deallocate(T* p, size_t) noexcept { AlignedFree(p); }

  template <class U>
  bool operator==(const AlignedAllocator<U, Alignment>&) const noexcept {
    return true;
  }
};

template <typename T, size_t Alignment = alignof(T)>
using AlignedVector = std::vector<T, AlignedAllocator<T, Alignment>>;

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_STDLIB_ALIGNED_ALLOCATOR_H_
