// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_H_
#define WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_H_

#include <sys/types.h>

#include <string>

#include "protocol/address_types.h"

namespace wrenfold {

// Reads another process's memory. Implementations supply one primitive,
// ReadUpTo(); whole reads and C-string reads are built on it here.
class ProcessMemory {
 public:
  ProcessMemory(const ProcessMemory&) = delete;
  ProcessMemory& operator=(const ProcessMemory&) = delete;
  virtual ~ProcessMemory();

  // Reads at most |size| bytes at |address| into |buffer|. Returns the count
  // read, which may be short; 0 when nothing more can be read at |address|;
  // -1 on an error, which the implementation has logged.
  virtual ssize_t ReadUpTo(VMAddress address,
                           size_t size,
                           void* buffer) const = 0;

  // Reads exactly |size| bytes. A size of 0 succeeds without reading.
  bool Read(VMAddress address, VMSize size, void* buffer) const;

  // Reads a NUL-terminated string whose terminator lies within the |size|
  // bytes at |address|; |string| receives it without the terminator. There
  // is no unbounded form: the memory is another process's, and a string
  // without a terminator would be read until a hole.
  bool ReadCStringSizeLimited(VMAddress address,
                              VMSize size,
                              std::string* string) const {
    return ReadCStringInternal(address, size, string);
  }

 protected:
  ProcessMemory();

  // The body of the string read. On failure |string| holds the bytes read
  // so far.
  virtual bool ReadCStringInternal(VMAddress address,
                                   VMSize size,
                                   std::string* string) const;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_H_
