// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_LINUX_CRASH_REPORT_EXCEPTION_HANDLER_H_
#define WRENFOLD_HANDLER_LINUX_CRASH_REPORT_EXCEPTION_HANDLER_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "database/crash_report_database.h"
#include "handler/linux/exception_handler_server.h"
#include "handler/linux/user_stream_data_source.h"
#include "protocol/exception_handler_protocol.h"
#include "protocol/address_types.h"
#include "util/misc/uuid.h"

namespace wrenfold {

class CrashReportUploadThread;
class ProcessSnapshot;
class ProcessSnapshotLinux;
class PtraceClient;
class PtraceConnection;

// Turns one crash-dump request into a report: attaches to the crashed
// process, snapshots it, writes the minidump into a new report of the
// database, copies the attachment files into it and finishes it. It is the
// server's delegate and runs on the server's thread, one request at a time,
// while the crashed process stays stopped.
//
// Each finished report is announced to the upload thread, when there is one.
//
// With a crash reporter and an envelope path, each report is also written
// into the crash envelope and the crash reporter is started on it; once it
// has been started, the report is removed from the database. Whenever that
// hand-over fails, the report stays pending instead.
//
// A client that asks for sanitization gets a report written from the
// sanitized view of its snapshot, or none at all.
//
// A client the handler may not trace is captured through the ptrace broker
// it forks; a broker that goes wrong in the middle fails the capture, and
// no report is kept.
class CrashReportExceptionHandler final
    : public ExceptionHandlerServer::Delegate {
 public:
  // Every pointer is borrowed and must outlive this object; |attachments| is
  // copied. Only writing to the database is offered, so
  // |write_minidump_to_database| must be true and |write_minidump_to_log|
  // false. |user_stream_data_sources|, |crash_reporter| and |crash_envelope|
  // may be null.
  CrashReportExceptionHandler(
      CrashReportDatabase* database,
      CrashReportUploadThread* upload_thread,
      const std::map<std::string, std::string>* process_annotations,
      const std::vector<base::FilePath>* attachments,
      bool write_minidump_to_database,
      bool write_minidump_to_log,
      const UserStreamDataSources* user_stream_data_sources,
      bool wait_for_upload,
      const base::FilePath* crash_reporter,
      const base::FilePath* crash_envelope);
  CrashReportExceptionHandler(const CrashReportExceptionHandler&) = delete;
  CrashReportExceptionHandler& operator=(const CrashReportExceptionHandler&) =
      delete;
  ~CrashReportExceptionHandler();

  // ExceptionHandlerServer::Delegate:

  // Traces |client_process_id| directly and captures it. |*local_report_id|
  // (when not null) receives the new report's UUID on success.
  bool HandleException(pid_t client_process_id,
                       const ClientIdentity& client,
                       const ExceptionHandlerProtocol::ClientInformation& info,
                       VMAddress requesting_thread_stack_address = 0,
                       pid_t* requesting_thread_id = nullptr,
                       UUID* local_report_id = nullptr) override;

  // Captures |client_process_id| through the broker on |broker_sock|, the
  // same way as HandleException() (no requesting thread is looked for).
  bool HandleExceptionWithBroker(
      pid_t client_process_id,
      const ClientIdentity& client,
      const ExceptionHandlerProtocol::ClientInformation& info,
      int broker_sock,
      UUID* local_report_id = nullptr) override;

  // The list of files copied into every later report, one list for all
  // clients. A path already listed (byte for byte) is not added twice; a
  // path not listed cannot be removed; both log a warning.
  void AddAttachment(const base::FilePath& attachment) override;
  void RemoveAttachment(const base::FilePath& attachment) override;

  const std::vector<base::FilePath>& attachments() const {
    return attachments_;
  }

 private:
  // The capture over an established |connection|, whatever kind it is.
  bool HandleExceptionWithConnection(
      PtraceConnection* connection,
      uid_t client_uid,
      const ExceptionHandlerProtocol::ClientInformation& info,
      VMAddress requesting_thread_stack_address,
      pid_t* requesting_thread_id,
      UUID* local_report_id,
      const PtraceClient* broker = nullptr);

  // Writes |snapshot_to_write| (|process_snapshot| itself, or a filtered
  // view of it) into a new report, adds the attachments and finishes it.
  // With |broker|, a broker connection that broke during the capture (a
  // snapshot with holes where the reads failed) fails it.
  bool WriteMinidumpToDatabase(ProcessSnapshotLinux* process_snapshot,
                               ProcessSnapshot* snapshot_to_write,
                               UUID* local_report_id,
                               const PtraceClient* broker);

  // Writes the crash envelope of |new_report| (minidump and attachments
  // already written) and starts the crash reporter on it. True only when the
  // envelope was written in full and the crash reporter started; otherwise
  // one line is logged.
  bool HandOverToCrashReporter(CrashReportDatabase::NewReport* new_report);

  CrashReportDatabase* database_;                             // weak
  CrashReportUploadThread* upload_thread_;            // weak, may be null
  const std::map<std::string, std::string>* process_annotations_;  // weak
  std::vector<base::FilePath> attachments_;
  bool write_minidump_to_database_;
  bool write_minidump_to_log_;
  const UserStreamDataSources* user_stream_data_sources_;  // weak, may be null
  bool wait_for_upload_;
  const base::FilePath* crash_reporter_;  // weak, may be null
  const base::FilePath* crash_envelope_;  // weak, may be null
};

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_LINUX_CRASH_REPORT_EXCEPTION_HANDLER_H_
