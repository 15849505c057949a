// Copyright 2026 The Wrenfold Authors

#include "handler/linux/capture_snapshot.h"

#include <utility>

#include "base/logging.h"
#include "snapshot/linux/process_snapshot_linux.h"
#include "snapshot/wrenfold_info_client_options.h"

namespace wrenfold {

bool CaptureSnapshot(
    PtraceConnection* connection,
    const ExceptionHandlerProtocol::ClientInformation& info,
    const std::map<std::string, std::string>& process_annotations,
    uid_t /* client_uid */,
    VMAddress requesting_thread_stack_address,
    pid_t* requesting_thread_id,
    std::unique_ptr<ProcessSnapshotLinux>* snapshot) {
  auto process_snapshot = std::make_unique<ProcessSnapshotLinux>();
  if (!process_snapshot->Initialize(connection))
    return false;

  pid_t local_requesting_thread_id = -1;
  if (requesting_thread_stack_address) {
    local_requesting_thread_id = process_snapshot->FindThreadWithStackAddress(
        requesting_thread_stack_address);
  }
  if (requesting_thread_id)
    *requesting_thread_id = local_requesting_thread_id;

  if (!process_snapshot->InitializeException(info.exception_information_address,
                                             local_requesting_thread_id)) {
    return false;
  }

  WrenfoldInfoClientOptions client_options;
  process_snapshot->GetWrenfoldOptions(&client_options);
  if (client_options.wrenfold_handler_behavior == TriState::kDisabled)
    return false;

  for (const auto& [key, value] : process_annotations)
    process_snapshot->AddAnnotation(key, value);

  if (info.sanitization_information_address) {
    // A client that asked for a filtered report must not get a full one.
    LOG(ERROR) << "sanitization is not available in this build";
    return false;
  }

  *snapshot = std::move(process_snapshot);
  return true;
}

}  // namespace wrenfold
