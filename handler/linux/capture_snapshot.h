// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_LINUX_CAPTURE_SNAPSHOT_H_
#define WRENFOLD_HANDLER_LINUX_CAPTURE_SNAPSHOT_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "protocol/exception_handler_protocol.h"
#include "protocol/address_types.h"

namespace wrenfold {

class ProcessSnapshotLinux;
class ProcessSnapshotSanitized;
class PtraceConnection;

// Builds the snapshot of the crashed process behind |connection|: threads,
// modules, system, and the exception that |info| points at; then adds
// |process_annotations| to the process-level annotations.
//
// |*requesting_thread_id| (when not null) receives the thread whose stack
// holds |requesting_thread_stack_address|, or -1 when that address is 0 or in
// no thread's stack. |client_uid| is not used.
//
// When |info| names a SanitizationInformation record, its allow-lists are
// read from the process and |*sanitized_snapshot| receives the view of the
// snapshot that the report is to be written from; it points into
// |*snapshot| and must be destroyed first. Otherwise |*sanitized_snapshot|
// is left alone.
//
// Returns false, with both left alone, when the snapshot or its exception
// cannot be built, when the application has turned crash handling off in
// its in-process options (silently: that is the application's choice), or
// when the sanitization record or its lists cannot be read or the crash
// does not involve the record's target module (each with its log line): a
// client that asked for a filtered report never gets a full one.
bool CaptureSnapshot(
    PtraceConnection* connection,
    const ExceptionHandlerProtocol::ClientInformation& info,
    const std::map<std::string, std::string>& process_annotations,
    uid_t client_uid,
    VMAddress requesting_thread_stack_address,
    pid_t* requesting_thread_id,
    std::unique_ptr<ProcessSnapshotLinux>* snapshot,
    std::unique_ptr<ProcessSnapshotSanitized>* sanitized_snapshot);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_LINUX_CAPTURE_SNAPSHOT_H_
