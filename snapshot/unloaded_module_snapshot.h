// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_UNLOADED_MODULE_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_UNLOADED_MODULE_SNAPSHOT_H_

#include <stdint.h>

#include <string>

namespace wrenfold {

// A module that the process had loaded and has since unloaded. A value.
class UnloadedModuleSnapshot {
 public:
  UnloadedModuleSnapshot(uint64_t address,
                         uint64_t size,
                         uint32_t checksum,
                         uint32_t timestamp,
                         const std::string& name);
  ~UnloadedModuleSnapshot();

  uint64_t Address() const { return address_; }
  uint64_t Size() const { return size_; }
  uint32_t Checksum() const { return checksum_; }
  uint32_t Timestamp() const { return timestamp_; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  uint64_t address_;
  uint64_t size_;
  uint32_t checksum_;
  uint32_t timestamp_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_UNLOADED_MODULE_SNAPSHOT_H_
