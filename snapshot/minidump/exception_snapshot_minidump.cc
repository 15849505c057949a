// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/exception_snapshot_minidump.h"

#include <algorithm>

#include "base/logging.h"

namespace wrenfold {
namespace internal {

ExceptionSnapshotMinidump::ExceptionSnapshotMinidump()
    : minidump_exception_stream_(),
      context_(),
      exception_information_(),
      initialized_(false) {}

ExceptionSnapshotMinidump::~ExceptionSnapshotMinidump() = default;

bool ExceptionSnapshotMinidump::Initialize(
    MinidumpFileView* view,
    const MINIDUMP_LOCATION_DESCRIPTOR& location,
    CPUArchitecture arch) {
  // Initialize may run only once per object.
  DCHECK(!initialized_);
  // The stream is refused before reading when its stated size cannot hold the fixed record, so a
  // truncated stream is never read past its size.
  if (location.DataSize < sizeof(minidump_exception_stream_)) {
    LOG(ERROR) << "exception stream of " << location.DataSize
               << " bytes is too small for its record";
    return false;
  }
  // On any failure |initialized_| stays false, so the accessors' DCHECKs catch use afterward.
  if (!view->ReadRecordAt(location.Rva, &minidump_exception_stream_)) {
    return false;
  }

  const MINIDUMP_EXCEPTION& record = minidump_exception_stream_.ExceptionRecord;
  // NumberParameters comes from the file. It is clamped to the length of ExceptionInformation, so
  // the loop never indexes past the array.
  const uint32_t parameters =
      std::min(record.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
  exception_information_.clear();
  for (uint32_t index = 0; index < parameters; ++index) {
    exception_information_.push_back(record.ExceptionInformation[index]);
  }

  std::vector<uint8_t> context;
  // The context is read from the location the stream names, then converted for |arch|.
  if (!view->ReadLocation(minidump_exception_stream_.ThreadContext, &context)) {
    return false;
  }
  if (!context_.Initialize(arch, context)) {
    LOG(ERROR) << "exception has an unusable context record";
    return false;
  }
  // This is set only after every read and conversion has succeeded.
  initialized_ = true;
  return true;
}

const CPUContext* ExceptionSnapshotMinidump::Context() const {
  DCHECK(initialized_);
  return context_.Get();
}

uint64_t ExceptionSnapshotMinidump::ThreadID() const {
  DCHECK(initialized_);
  return minidump_exception_stream_.ThreadId;
}

uint32_t ExceptionSnapshotMinidump::Exception() const {
  DCHECK(initialized_);
  return minidump_exception_stream_.ExceptionRecord.ExceptionCode;
}

uint32_t ExceptionSnapshotMinidump::ExceptionInfo() const {
  DCHECK(initialized_);
  // The record's flags are returned as the exception info.
  return minidump_exception_stream_.ExceptionRecord.ExceptionFlags;
}

uint64_t ExceptionSnapshotMinidump::ExceptionAddress() const {
  DCHECK(initialized_);
  return minidump_exception_stream_.ExceptionRecord.ExceptionAddress;
}

const std::vector<uint64_t>& ExceptionSnapshotMinidump::Codes() const {
  DCHECK(initialized_);
  return exception_information_;
}

std::vector<const MemorySnapshot*> ExceptionSnapshotMinidump::ExtraMemory()
    const {
  DCHECK(initialized_);
  // The exception stream has no extra memory, so the list is always empty.
  return {};
}

}  // namespace internal
}  // namespace wrenfold
