// Copyright 2026 The Wrenfold Authors

#include "snapshot/unloaded_module_snapshot.h"

namespace wrenfold {

// Each value is stored as given, with no checks, and the name is copied into the object, so the
// caller's string need not outlive it.
UnloadedModuleSnapshot::UnloadedModuleSnapshot(uint64_t address,
                                               uint64_t size,
                                               uint32_t checksum,
                                               uint32_t timestamp,
                                               const std::string& name)
    : name_(name),
      address_(address),
      size_(size),
      checksum_(checksum),
      timestamp_(timestamp) {}

// Defined out of line; the only resource it releases is the name string.
UnloadedModuleSnapshot::~UnloadedModuleSnapshot() = default;

}  // namespace wrenfold
