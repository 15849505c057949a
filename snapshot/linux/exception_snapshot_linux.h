// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_EXCEPTION_SNAPSHOT_LINUX_H_
#define WRENFOLD_SNAPSHOT_LINUX_EXCEPTION_SNAPSHOT_LINUX_H_

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <vector>

#include "snapshot/cpu_context.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/memory_snapshot_generic.h"
#include "protocol/address_types.h"

namespace wrenfold {
namespace internal {

// The signal that made a client ask for a dump, read from the siginfo_t and
// ucontext_t its signal handler received, in the client's width: the
// registers at the signal, the signal number and code, the faulting address
// and the sender's details, and the memory the registers point at.
class ExceptionSnapshotLinux final : public ExceptionSnapshot {
 public:
  ExceptionSnapshotLinux();
  ExceptionSnapshotLinux(const ExceptionSnapshotLinux&) = delete;
  ExceptionSnapshotLinux& operator=(const ExceptionSnapshotLinux&) = delete;
  ~ExceptionSnapshotLinux() override;

  // Reads the records at |siginfo_address| and |context_address| through
  // |process_reader|, which must outlive this object. |thread_id| names the
  // thread that took the signal; one the reader does not know is only
  // warned about. With |gather_indirectly_referenced_memory_cap| not null,
  // memory around the registers is captured within that budget, which is
  // lowered by what is taken. False after one log line when a record cannot
  // be read or makes no sense.
  bool Initialize(ProcessReaderLinux* process_reader,
                  LinuxVMAddress siginfo_address,
                  LinuxVMAddress context_address,
                  pid_t thread_id,
                  uint32_t* gather_indirectly_referenced_memory_cap);

  // ExceptionSnapshot:
  const CPUContext* Context() const override;
  uint64_t ThreadID() const override;
  uint32_t Exception() const override;
  uint32_t ExceptionInfo() const override;
  uint64_t ExceptionAddress() const override;
  const std::vector<uint64_t>& Codes() const override;
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

 private:
  template <typename Traits>
  bool ReadSiginfo(ProcessReaderLinux* reader, LinuxVMAddress siginfo_address);

  bool ReadContext64(ProcessReaderLinux* reader,
                     LinuxVMAddress context_address);
  bool ReadContext32(ProcessReaderLinux* reader,
                     LinuxVMAddress context_address);

  union {
    CPUContextX86 x86;
    CPUContextX86_64 x86_64;
  } context_union_;
  CPUContext context_;
  std::vector<uint64_t> codes_;
  std::vector<std::unique_ptr<MemorySnapshotGeneric>> extra_memory_;
  uint64_t thread_id_;
  uint64_t exception_address_;
  uint32_t signal_number_;
  uint32_t signal_code_;
  bool initialized_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_EXCEPTION_SNAPSHOT_LINUX_H_
