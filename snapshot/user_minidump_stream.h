// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_USER_MINIDUMP_STREAM_H_
#define WRENFOLD_SNAPSHOT_USER_MINIDUMP_STREAM_H_

#include <stdint.h>

#include <memory>

#include "snapshot/memory_snapshot.h"

namespace wrenfold {

// A minidump stream that a client asked to include: its type and the memory
// holding its bytes.
class UserMinidumpStream {
 public:
  // Takes ownership of |memory|.
  UserMinidumpStream(uint32_t stream_type, MemorySnapshot* memory);
  UserMinidumpStream(const UserMinidumpStream&) = delete;
  UserMinidumpStream& operator=(const UserMinidumpStream&) = delete;
  ~UserMinidumpStream();

  const MemorySnapshot* memory() const { return memory_.get(); }
  uint32_t stream_type() const { return stream_type_; }

 private:
  std::unique_ptr<MemorySnapshot> memory_;
  uint32_t stream_type_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_USER_MINIDUMP_STREAM_H_
