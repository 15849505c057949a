// Copyright 2026 The Wrenfold Authors

#include "util/stdlib/aligned_allocator.h"

#include <stdint.h>

#include <limits>
#include <new>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// An address is aligned when it leaves no remainder modulo the alignment.
bool IsAligned(const void* pointer, size_t alignment) {
  return reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
}

TEST(AlignedAllocator, Alignments) {
  struct Case {
    size_t requested;
    size_t guaranteed;
  };
  // Requests of 1, 2 and 4 are raised to the 8-byte minimum, so only 8 is guaranteed for them.
  // Larger powers of two are honoured exactly.
  static constexpr Case kCases[] = {
      {1, 8}, {2, 8}, {4, 8}, {8, 8}, {16, 16}, {64, 64}, {4096, 4096},
  };
  for (const Case& c : kCases) {
    void* pointer = AlignedAllocate(c.requested, 100);
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(IsAligned(pointer, c.guaranteed)) << c.requested;
    AlignedFree(pointer);
  }
  // Freeing null must be harmless, since AlignedFree hands it straight to free.
  AlignedFree(nullptr);
}

TEST(AlignedAllocator, VectorStorageIsAligned) {
  AlignedVector<uint8_t, 64> vector(10);
  EXPECT_TRUE(IsAligned(vector.data(), 64));
  // Growing to 1000 elements reallocates through the allocator, so the new buffer must be aligned
  // too.
  vector.resize(1000);
  EXPECT_TRUE(IsAligned(vector.data(), 64));
}

TEST(AlignedAllocatorDeathTest, BadAlignmentIsFatal) {
  EXPECT_DEATH(AlignedAllocate(0, 8), "Check failed: ");
  // 24 is not a power of two, because 24 & 23 = 16 is non-zero.
  EXPECT_DEATH(AlignedAllocate(24, 8), "Check failed: ");
}

TEST(AlignedAllocatorDeathTest, FailureNeverReturnsNull) {
  // Half the range of size_t cannot be allocated, so posix_memalign fails. AlignedAllocate must
  // then throw rather than return null.
  const size_t kTooLarge = std::numeric_limits<size_t>::max() / 2;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator reports a failed allocation and stops the
  // process itself.
  EXPECT_DEATH(AlignedAllocate(64, kTooLarge), "");
#else
  EXPECT_THROW(AlignedAllocate(64, kTooLarge), std::bad_alloc);
#endif
}

}  // namespace
}  // namespace wrenfold
