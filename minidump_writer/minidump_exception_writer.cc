// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_exception_writer.h"

#include "base/logging.h"
#include "minidump_writer/minidump_context_writer.h"
#include "snapshot/exception_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

MinidumpExceptionWriter::MinidumpExceptionWriter()
    : exception_(), context_() {}

MinidumpExceptionWriter::~MinidumpExceptionWriter() {}

// Requires a mutable writer with no context yet. It fills the thread ID, the exception record and
// the parameters from |exception_snapshot|, and builds a context writer from its CPU context.
void MinidumpExceptionWriter::InitializeFromSnapshot(
    const ExceptionSnapshot* exception_snapshot,
    const MinidumpThreadIDMap& thread_id_map,
    bool allow_missing_thread_id_from_map) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(!context_);

  const uint64_t thread_id_64 = exception_snapshot->ThreadID();
  uint32_t thread_id;
  // A crash report without the right thread ID is still worth having.
  if (!MapMinidumpThreadID(thread_id_map, thread_id_64, &thread_id) &&
      !allow_missing_thread_id_from_map) {
    LOG(WARNING) << "exception thread ID " << thread_id_64
                 << " not in the thread ID map, writing its low 32 bits";
  }
  // SetThreadID() runs whether or not the map had the ID. The flag only decides whether the
  // warning is logged.
  SetThreadID(thread_id);

  MINIDUMP_EXCEPTION& record = exception_.ExceptionRecord;
  record.ExceptionCode = exception_snapshot->Exception();
  record.ExceptionFlags = exception_snapshot->ExceptionInfo();
  // Zero: no nested exception record is linked.
  record.ExceptionRecord = 0;
  record.ExceptionAddress = exception_snapshot->ExceptionAddress();

  SetExceptionInformation(exception_snapshot->Codes());

  // A null result from CreateFromSnapshot() leaves context_ empty, and Freeze() CHECKs that a
  // context is set.
  SetContext(MinidumpContextWriter::CreateFromSnapshot(
      exception_snapshot->Context()));
}

void MinidumpExceptionWriter::SetContext(
    std::unique_ptr<MinidumpContextWriter> context) {
  DCHECK_EQ(state(), kStateMutable);
  context_ = std::move(context);
}

void MinidumpExceptionWriter::SetExceptionInformation(
    const std::vector<uint64_t>& exception_information) {
  DCHECK_EQ(state(), kStateMutable);
  const size_t parameters = exception_information.size();
  constexpr size_t kMaxParameters = EXCEPTION_MAXIMUM_PARAMETERS;
  // More values than the maximum abort here rather than being truncated.
  CHECK_LE(parameters, kMaxParameters);

  MINIDUMP_EXCEPTION& record = exception_.ExceptionRecord;
  record.NumberParameters = static_cast<uint32_t>(parameters);
  // Copies the given values, then zeroes every remaining slot. For example, two codes give
  // NumberParameters 2, slots 0 and 1 filled and all later slots 0.
  size_t index = 0;
  for (; index < parameters; ++index)
    record.ExceptionInformation[index] = exception_information[index];
  for (; index < kMaxParameters; ++index)
    record.ExceptionInformation[index] = 0;
}

MinidumpStreamType MinidumpExceptionWriter::StreamType() const {
  return kMinidumpStreamTypeException;
}

bool MinidumpExceptionWriter::Freeze() {
  CHECK(context_);
  if (!MinidumpStreamWriter::Freeze())
    return false;
  // Done after the base Freeze() succeeds, so the context writer can record its location into
  // exception_.ThreadContext when the file is laid out.
  context_->RegisterLocationDescriptor(&exception_.ThreadContext);
  return true;
}

size_t MinidumpExceptionWriter::SizeOfObject() {
  return sizeof(exception_);
}

std::vector<internal::MinidumpWritable*> MinidumpExceptionWriter::Children() {
  // The context record is this stream's only child.
  return {context_.get()};
}

bool MinidumpExceptionWriter::WriteObject(FileWriterInterface* file_writer) {
  return file_writer->Write(&exception_, sizeof(exception_));
}

}  // namespace wrenfold
