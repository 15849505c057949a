// Copyright 2026 The Wrenfold Authors

#include "util/process/process_memory.h"

#include <limits.h>
#include <string.h>

#include <algorithm>

#include "base/logging.h"

namespace wrenfold {

namespace {

// Strings are read in chunks of this size.
constexpr size_t kStringChunkSize = 4096;

}  // namespace

ProcessMemory::ProcessMemory() = default;

ProcessMemory::~ProcessMemory() = default;

// Calls ReadUpTo repeatedly, advancing address and buffer by each short count until size reaches
// 0; a size of 0 never calls it.
bool ProcessMemory::Read(VMAddress address, VMSize size, void* buffer) const {
  char* out = static_cast<char*>(buffer);
  while (size > 0) {
    // The primitive's count comes back as ssize_t.
    const size_t request =
        static_cast<size_t>(std::min<VMSize>(size, SSIZE_MAX));
    const ssize_t count = ReadUpTo(address, request, out);
    // The primitive has already logged its error, so nothing more is logged here.
    if (count < 0)
      return false;
    // A zero count would make no progress and loop forever, so it ends the read as a failure.
    if (count == 0) {
      LOG(ERROR) << "short read";
      return false;
    }
    address += count;
    out += count;
    size -= count;
  }
  return true;
}

// Reads at most 4096 bytes per call and searches each count for a NUL; e.g. "abcde\0" with size 6
// finds the NUL at 5 and returns "abcde", while size 5 reads 5 bytes, finds none, and fails.
bool ProcessMemory::ReadCStringInternal(VMAddress address,
                                        VMSize size,
                                        std::string* string) const {
  string->clear();
  char chunk[kStringChunkSize];
  for (;;) {
    size_t request = kStringChunkSize;
    if (size < request)
      request = static_cast<size_t>(size);

    const ssize_t count = ReadUpTo(address, request, chunk);
    if (count < 0)
      return false;
    // Nothing more readable at address ends the loop as an unterminated string; string keeps the
    // bytes appended so far.
    if (count == 0)
      break;

    const char* nul = static_cast<const char*>(memchr(chunk, '\0', count));
    if (nul) {
      string->append(chunk, nul - chunk);
      return true;
    }
    string->append(chunk, count);

    // The limit is used up without a terminator.
    if (static_cast<VMSize>(count) >= size)
      break;
    size -= count;
    address += count;
  }
  LOG(ERROR) << "unterminated string";
  return false;
}

}  // namespace wrenfold
