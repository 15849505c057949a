// Copyright 2026 The Wrenfold Authors

#include "handler/linux/capture_snapshot.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "snapshot/linux/process_snapshot_linux.h"
#include "snapshot/sanitized/process_snapshot_sanitized.h"
#include "snapshot/sanitized/sanitization_information.h"
#include "snapshot/wrenfold_info_client_options.h"
#include "util/linux/ptrace_connection.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

namespace {

// Reads the client's SanitizationInformation record at |address| and its
// lists, and wraps |snapshot| accordingly. Every failure has been logged
// where it happened.
std::unique_ptr<ProcessSnapshotSanitized> SanitizeSnapshot(
    PtraceConnection* connection,
    VMAddress address,
    const ProcessSnapshotLinux* snapshot) {
  // Reads through this range use the client's own pointer width, so a 32-bit client's record and
  // lists are laid out as that client sees them.
  ProcessMemoryRange range;
  if (!range.Initialize(connection->Memory(), connection->Is64Bit()))
    return nullptr;

  SanitizationInformation sanitization;
  // The record is copied as raw bytes; a short or failed read abandons the whole sanitization.
  if (!range.Read(address, sizeof(sanitization), &sanitization))
    return nullptr;

  std::unique_ptr<std::vector<std::string>> allowed_annotations;
  // A zero address leaves the annotation list null rather than empty, so ProcessSnapshotSanitized
  // can tell "no list" apart from "nothing allowed".
  if (sanitization.allowed_annotations_address) {
    allowed_annotations = std::make_unique<std::vector<std::string>>();
    if (!ReadAllowedAnnotations(range,
                                sanitization.allowed_annotations_address,
                                allowed_annotations.get())) {
      return nullptr;
    }
  }

  // Unlike the annotations, the range list is always allocated and passed to the reader, whatever
  // the record's range address holds.
  auto allowed_memory_ranges =
      std::make_unique<std::vector<std::pair<VMAddress, VMAddress>>>();
  if (!ReadAllowedMemoryRanges(range,
                               sanitization.allowed_memory_ranges_address,
                               allowed_memory_ranges.get())) {
    return nullptr;
  }

  auto sanitized = std::make_unique<ProcessSnapshotSanitized>();
  // Both lists move into the sanitized view here; on failure they are destroyed along with it.
  if (!sanitized->Initialize(snapshot,
                             std::move(allowed_annotations),
                             std::move(allowed_memory_ranges),
                             sanitization.target_module_address,
                             sanitization.sanitize_stacks != 0)) {
    return nullptr;
  }
  return sanitized;
}

}  // namespace

bool CaptureSnapshot(
    PtraceConnection* connection,
    const ExceptionHandlerProtocol::ClientInformation& info,
    const std::map<std::string, std::string>& process_annotations,
    uid_t /* client_uid */,
    VMAddress requesting_thread_stack_address,
    pid_t* requesting_thread_id,
    std::unique_ptr<ProcessSnapshotLinux>* snapshot,
    std::unique_ptr<ProcessSnapshotSanitized>* sanitized_snapshot) {
  auto process_snapshot = std::make_unique<ProcessSnapshotLinux>();
  if (!process_snapshot->Initialize(connection))
    return false;

  // Stays -1 when no stack address was given or when no thread's stack holds it.
  pid_t local_requesting_thread_id = -1;
  if (requesting_thread_stack_address) {
    local_requesting_thread_id = process_snapshot->FindThreadWithStackAddress(
        requesting_thread_stack_address);
  }
  // This is written before the exception is built, so the caller gets the thread ID even when a
  // later step returns false.
  if (requesting_thread_id)
    *requesting_thread_id = local_requesting_thread_id;

  if (!process_snapshot->InitializeException(info.exception_information_address,
                                             local_requesting_thread_id)) {
    return false;
  }

  WrenfoldInfoClientOptions client_options;
  process_snapshot->GetWrenfoldOptions(&client_options);
  // Checked only after the exception is built, so a client that has turned handling off still has
  // its memory read this far.
  if (client_options.wrenfold_handler_behavior == TriState::kDisabled)
    return false;

  // Annotations are added before any sanitized view exists, so that view wraps a snapshot that
  // already holds them.
  for (const auto& [key, value] : process_annotations)
    process_snapshot->AddAnnotation(key, value);

  if (info.sanitization_information_address) {
    std::unique_ptr<ProcessSnapshotSanitized> sanitized = SanitizeSnapshot(
        connection, info.sanitization_information_address,
        process_snapshot.get());
    // Returning here drops process_snapshot and leaves *snapshot untouched, so a client that asked
    // for a filtered report gets no report at all.
    if (!sanitized)
      return false;
    *sanitized_snapshot = std::move(sanitized);
  }

  *snapshot = std::move(process_snapshot);
  return true;
}

}  // namespace wrenfold
