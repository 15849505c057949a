// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_SANITIZED_PROCESS_MEMORY_SANITIZED_H_
#define WRENFOLD_SNAPSHOT_SANITIZED_PROCESS_MEMORY_SANITIZED_H_

#include <sys/types.h>

#include <utility>
#include <vector>

#include "protocol/address_types.h"
#include "util/process/process_memory.h"

namespace wrenfold {

// A process's memory as far as the client has allowed it: a read is passed
// on only when it lies entirely inside one allowed range. Refused reads are
// the expected case, not errors, and are not logged.
class ProcessMemorySanitized final : public ProcessMemory {
 public:
  ProcessMemorySanitized();
  ProcessMemorySanitized(const ProcessMemorySanitized&) = delete;
  ProcessMemorySanitized& operator=(const ProcessMemorySanitized&) = delete;
  ~ProcessMemorySanitized() override;

  // |memory| and |allowed_ranges| (half-open pairs first, end) are not
  // owned and must outlive this object. A null |allowed_ranges| allows
  // nothing. Always succeeds.
  bool Initialize(
      const ProcessMemory* memory,
      const std::vector<std::pair<VMAddress, VMAddress>>* allowed_ranges);

  // Whether [address, address + size) lies inside one allowed range. The
  // one rule for everything of the process's memory that a sanitized
  // report may carry beyond its stacks.
  bool Allows(VMAddress address, VMSize size) const;

  // ProcessMemory: 0 for a read that is not allowed.
  ssize_t ReadUpTo(VMAddress address, size_t size, void* buffer) const override;

 private:
  const ProcessMemory* memory_;                                         // weak
  const std::vector<std::pair<VMAddress, VMAddress>>* allowed_ranges_;  // weak
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SANITIZED_PROCESS_MEMORY_SANITIZED_H_
