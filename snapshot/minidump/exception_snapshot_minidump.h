// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_EXCEPTION_SNAPSHOT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_EXCEPTION_SNAPSHOT_MINIDUMP_H_

#include <stdint.h>

#include <vector>

#include "minidump_format/minidump_format.h"
#include "snapshot/cpu_architecture.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/minidump/minidump_context_converter.h"
#include "snapshot/minidump/minidump_file_view.h"

namespace wrenfold {
namespace internal {

// The exception stream of a minidump.
class ExceptionSnapshotMinidump final : public ExceptionSnapshot {
 public:
  ExceptionSnapshotMinidump();
  ExceptionSnapshotMinidump(const ExceptionSnapshotMinidump&) = delete;
  ExceptionSnapshotMinidump& operator=(const ExceptionSnapshotMinidump&) =
      delete;
  ~ExceptionSnapshotMinidump() override;

  // Reads the exception stream at |location| and its context record,
  // converted for |arch|. The accessors may be used only after success.
  bool Initialize(MinidumpFileView* view,
                  const MINIDUMP_LOCATION_DESCRIPTOR& location,
                  CPUArchitecture arch);

  // ExceptionSnapshot:
  const CPUContext* Context() const override;
  uint64_t ThreadID() const override;
  uint32_t Exception() const override;
  uint32_t ExceptionInfo() const override;
  uint64_t ExceptionAddress() const override;
  const std::vector<uint64_t>& Codes() const override;
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

 private:
  MINIDUMP_EXCEPTION_STREAM minidump_exception_stream_;
  MinidumpContextConverter context_;
  std::vector<uint64_t> exception_information_;
  bool initialized_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_EXCEPTION_SNAPSHOT_MINIDUMP_H_
