// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_THREAD_SNAPSHOT_LINUX_H_
#define WRENFOLD_SNAPSHOT_LINUX_THREAD_SNAPSHOT_LINUX_H_

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "snapshot/cpu_context.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/memory_snapshot_generic.h"
#include "snapshot/thread_snapshot.h"

namespace wrenfold {
namespace internal {

// One thread of a traced process: its registers as a CPU context, its stack,
// name, scheduling priority and TLS base, and the memory its registers
// point at when the client asked for that. The stack and the captured
// memory are read from the process when the dump is written.
class ThreadSnapshotLinux final : public ThreadSnapshot {
 public:
  // The scheduling policy as stored in byte 1 of the priority number.
  enum class Policy : uint8_t {
    kUnknown = 0,
    kIdle = 1,
    kBatch = 2,
    kOther = 3,
    kRR = 4,
    kFIFO = 5,
  };

  // The four bytes of the priority number, lowest first.
  struct LinuxPriority {
    uint8_t nice_value;       // 20 - nice (1 ... 40), 0 when out of range
    uint8_t policy;           // a Policy
    uint8_t static_priority;  // the low 8 bits of the static priority
    uint8_t unused;           // 0
  };
  static_assert(sizeof(LinuxPriority) == 4);

  ThreadSnapshotLinux();
  ThreadSnapshotLinux(const ThreadSnapshotLinux&) = delete;
  ThreadSnapshotLinux& operator=(const ThreadSnapshotLinux&) = delete;
  ~ThreadSnapshotLinux() override;

  // Takes |thread|'s facts from |process_reader|, which must outlive this
  // object. With |gather_indirectly_referenced_memory_bytes_remaining| not
  // null, memory around the registers is captured within that budget, which
  // is lowered by what is taken. Always succeeds.
  bool Initialize(ProcessReaderLinux* process_reader,
                  const ProcessReaderLinux::Thread& thread,
                  uint32_t* gather_indirectly_referenced_memory_bytes_remaining);

  // The priority number made of the LinuxPriority bytes, read as a
  // little-endian signed number. Out-of-range inputs log a warning each and
  // give a best-effort number.
  static int ComputeThreadPriority(int static_priority,
                                   int sched_policy,
                                   int nice_value);

  // ThreadSnapshot:
  const CPUContext* Context() const override;
  const MemorySnapshot* Stack() const override;
  uint64_t ThreadID() const override;
  std::string ThreadName() const override;
  int SuspendCount() const override;
  int Priority() const override;
  uint64_t ThreadSpecificDataAddress() const override;
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

 private:
  union {
    CPUContextX86 x86;
    CPUContextX86_64 x86_64;
  } context_union_;
  CPUContext context_;
  MemorySnapshotGeneric stack_;
  LinuxVMAddress thread_specific_data_address_;
  std::string thread_name_;
  pid_t thread_id_;
  int priority_;
  std::vector<std::unique_ptr<MemorySnapshotGeneric>> pointed_to_memory_;
  bool initialized_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_THREAD_SNAPSHOT_LINUX_H_
