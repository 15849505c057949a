// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_CAPTURE_MEMORY_DELEGATE_LINUX_H_
#define WRENFOLD_SNAPSHOT_LINUX_CAPTURE_MEMORY_DELEGATE_LINUX_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "snapshot/linux/capture_memory.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/memory_snapshot_generic.h"
#include "util/numeric/checked_range.h"

namespace wrenfold {
namespace internal {

// Captures memory of a process read by a ProcessReaderLinux into memory
// snapshots, within a byte budget shared by the whole process snapshot.
class CaptureMemoryDelegateLinux final : public CaptureMemory::Delegate {
 public:
  // |thread_opt| is the thread whose registers are looked at, or null; a
  // range inside its stack region is not captured again. Captures are
  // appended to |snapshots|. |budget_remaining| is the number of bytes
  // still allowed; no capture is made when it is null or 0. None of the
  // pointers is owned; the process reader and the vector must outlive this
  // object, the thread is only looked at here.
  CaptureMemoryDelegateLinux(
      ProcessReaderLinux* process_reader,
      const ProcessReaderLinux::Thread* thread_opt,
      std::vector<std::unique_ptr<MemorySnapshotGeneric>>* snapshots,
      uint32_t* budget_remaining);
  CaptureMemoryDelegateLinux(const CaptureMemoryDelegateLinux&) = delete;
  CaptureMemoryDelegateLinux& operator=(const CaptureMemoryDelegateLinux&) =
      delete;
  ~CaptureMemoryDelegateLinux() override;

  // CaptureMemory::Delegate:
  bool Is64Bit() const override;
  bool ReadMemory(uint64_t at, uint64_t num_bytes, void* into) const override;
  std::vector<CheckedRange<uint64_t, uint64_t>> GetReadableRanges(
      const CheckedRange<uint64_t, uint64_t>& range) const override;
  // Takes |range| unless it is empty, lies inside the thread's stack region
  // or no budget is left; then lowers the budget by its size (to 0 at
  // least). The last capture may go beyond the budget by less than its size.
  void AddNewMemorySnapshot(
      const CheckedRange<uint64_t, uint64_t>& range) override;

 private:
  CheckedRange<uint64_t, uint64_t> stack_;  // empty without a thread
  ProcessReaderLinux* process_reader_;      // weak
  std::vector<std::unique_ptr<MemorySnapshotGeneric>>* snapshots_;  // weak
  uint32_t* budget_remaining_;  // weak; may be null
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_CAPTURE_MEMORY_DELEGATE_LINUX_H_
