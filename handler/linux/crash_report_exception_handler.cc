// Copyright 2026 The Wrenfold Authors

#include "handler/linux/crash_report_exception_handler.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "database/crash_report_database.h"
#include "database/crash_report_envelope.h"
#include "database/settings.h"
#include "handler/crash_report_upload_thread.h"
#include "handler/linux/capture_snapshot.h"
#include "handler/linux/report_attachments.h"
#include "minidump_writer/minidump_file_writer.h"
#include "snapshot/linux/process_snapshot_linux.h"
#include "snapshot/sanitized/process_snapshot_sanitized.h"
#include "util/file/buffered_file_writer.h"
#include "util/file/file_io.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/linux/ptrace_client.h"

namespace wrenfold {

namespace {

// Whether |pid| has ended. A traced and stopped client can end only by
// SIGKILL; whatever was to be read from it after that moment is missing, so
// a minidump written across it must not stand as a report.
bool ClientHasDied(pid_t pid) {
  char path[32];
  snprintf(path, sizeof(path), "/proc/%d/stat", pid);
  ScopedFileHandle file(
      HANDLE_EINTR(open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC)));
  if (!file.is_valid())
    return true;  // reaped already
  // "pid (comm) S ...": the state follows the last ')'. The name is at most
  // 16 bytes, so the state lies well within the buffer.
  char stat[512];
  const FileOperationResult size =
      ReadFileUntil(file.get(), stat, sizeof(stat) - 1);
  if (size <= 0)
    return true;  // the process went away while being read
  stat[size] = '\0';
  const char* const paren = strrchr(stat, ')');
  if (!paren || paren[1] != ' ')
    return false;  // not understood: keep the report
  return paren[2] == 'Z' || paren[2] == 'X';
}

}  // namespace

CrashReportExceptionHandler::CrashReportExceptionHandler(
    CrashReportDatabase* database,
    CrashReportUploadThread* upload_thread,
    const std::map<std::string, std::string>* process_annotations,
    const std::vector<base::FilePath>* attachments,
    bool write_minidump_to_database,
    bool write_minidump_to_log,
    const UserStreamDataSources* user_stream_data_sources,
    bool wait_for_upload,
    const base::FilePath* crash_reporter,
    const base::FilePath* crash_envelope)
    : database_(database),
      upload_thread_(upload_thread),
      process_annotations_(process_annotations),
      attachments_(*attachments),
      write_minidump_to_database_(write_minidump_to_database),
      write_minidump_to_log_(write_minidump_to_log),
      user_stream_data_sources_(user_stream_data_sources),
      wait_for_upload_(wait_for_upload),
      crash_reporter_(crash_reporter),
      crash_envelope_(crash_envelope) {
  CHECK(write_minidump_to_database_ && !write_minidump_to_log_)
      << "only writing minidumps to the database is offered";
}

CrashReportExceptionHandler::~CrashReportExceptionHandler() = default;

bool CrashReportExceptionHandler::HandleException(
    pid_t client_process_id,
    const ClientIdentity& client,
    const ExceptionHandlerProtocol::ClientInformation& info,
    VMAddress requesting_thread_stack_address,
    pid_t* requesting_thread_id,
    UUID* local_report_id) {
  // Destroying the connection on return detaches from every thread of the
  // client, after the snapshot that reads through it is gone.
  DirectPtraceConnection connection;
  if (!connection.Initialize(client_process_id))
    return false;
  // Attached, nothing read yet: a sender that has since executed a
  // set-user-ID program, or ended and had its ID reused, is not dumped.
  if (!ProcessMatchesIdentity(client_process_id, client))
    return false;
  return HandleExceptionWithConnection(&connection,
                                       client.uid,
                                       info,
                                       requesting_thread_stack_address,
                                       requesting_thread_id,
                                       local_report_id);
}

bool CrashReportExceptionHandler::HandleExceptionWithBroker(
    pid_t client_process_id,
    const ClientIdentity& client,
    const ExceptionHandlerProtocol::ClientInformation& info,
    int broker_sock,
    UUID* local_report_id) {
  // Destroying the connection tells the broker to detach and end, after the
  // snapshot that reads through it is gone.
  PtraceClient connection;
  if (!connection.Initialize(broker_sock, client_process_id))
    return false;
  if (!ConnectionMatchesIdentity(&connection, client))
    return false;
  return HandleExceptionWithConnection(&connection,
                                       client.uid,
                                       info,
                                       /*requesting_thread_stack_address=*/0,
                                       /*requesting_thread_id=*/nullptr,
                                       local_report_id,
                                       &connection);
}

bool CrashReportExceptionHandler::HandleExceptionWithConnection(
    PtraceConnection* connection,
    uid_t client_uid,
    const ExceptionHandlerProtocol::ClientInformation& info,
    VMAddress requesting_thread_stack_address,
    pid_t* requesting_thread_id,
    UUID* local_report_id,
    const PtraceClient* broker) {
  // Declared in this order so that the sanitized view, which points into
  // the snapshot, is destroyed first.
  std::unique_ptr<ProcessSnapshotLinux> process_snapshot;
  std::unique_ptr<ProcessSnapshotSanitized> sanitized_snapshot;
  if (!CaptureSnapshot(connection,
                       info,
                       *process_annotations_,
                       client_uid,
                       requesting_thread_stack_address,
                       requesting_thread_id,
                       &process_snapshot,
                       &sanitized_snapshot)) {
    return false;
  }

  // The client ID stays all zero when the settings cannot give one.
  Settings* const settings = database_->GetSettings();
  UUID client_id;
  if (settings && settings->GetClientID(&client_id))
    process_snapshot->SetClientID(client_id);

  // The report and client IDs are set on the snapshot; the sanitized view
  // passes them through.
  ProcessSnapshot* snapshot_to_write = process_snapshot.get();
  if (sanitized_snapshot)
    snapshot_to_write = sanitized_snapshot.get();
  const bool written = WriteMinidumpToDatabase(
      process_snapshot.get(), snapshot_to_write, local_report_id, broker);

  // The report has just been announced, which asked the upload thread for a
  // pass: stopping it now lets that pass process the new report and then
  // end, so the client is answered only once its report has been dealt
  // with. This handler uploads nothing more afterwards.
  if (wait_for_upload_ && written && upload_thread_ &&
      upload_thread_->is_running()) {
    upload_thread_->Stop();
  }
  return written;
}

bool CrashReportExceptionHandler::WriteMinidumpToDatabase(
    ProcessSnapshotLinux* process_snapshot,
    ProcessSnapshot* snapshot_to_write,
    UUID* local_report_id,
    const PtraceClient* broker) {
  // An unfinished report removes its files when it is destroyed, so every
  // early return below leaves nothing behind.
  std::unique_ptr<CrashReportDatabase::NewReport> new_report;
  CrashReportDatabase::OperationStatus status =
      database_->PrepareNewCrashReport(&new_report);
  if (status != CrashReportDatabase::kNoError) {
    LOG(ERROR) << "PrepareNewCrashReport failed";
    return false;
  }

  process_snapshot->SetReportID(new_report->ReportID());

  MinidumpFileWriter minidump;
  minidump.InitializeFromSnapshot(snapshot_to_write);
  AddUserExtensionStreams(user_stream_data_sources_, snapshot_to_write,
                          &minidump);
  // The client stays stopped until the report is written: its many small
  // records go to the file a buffer at a time.
  BufferedFileWriter writer(new_report->Writer());
  if (!minidump.WriteEverything(&writer) || !writer.Flush()) {
    LOG(ERROR) << "WriteEverything failed";
    return false;
  }
  if (ClientHasDied(process_snapshot->ProcessID())) {
    LOG(ERROR) << "client died during capture";
    return false;
  }
  // The minidump writer reads memory as it goes, so this is known only now.
  if (broker && broker->broken()) {
    LOG(ERROR) << "the broker failed during capture";
    return false;
  }

  for (const base::FilePath& attachment : attachments_)
    CopyAttachmentIntoReport(attachment, new_report.get(), kMaxAttachmentSize);

  const bool handed_over = crash_reporter_ && crash_envelope_ &&
                           !crash_reporter_->empty() &&
                           !crash_envelope_->empty() &&
                           HandOverToCrashReporter(new_report.get());

  UUID uuid;
  status = database_->FinishedWritingCrashReport(std::move(new_report), &uuid);
  if (status != CrashReportDatabase::kNoError) {
    LOG(ERROR) << "FinishedWritingCrashReport failed";
    return false;
  }

  if (handed_over) {
    // The crash reporter has the crash now; the database keeps no copy, and
    // there is nothing to upload.
    if (database_->DeleteReport(uuid) != CrashReportDatabase::kNoError)
      LOG(WARNING) << "report " << uuid.ToString() << " handed over but kept";
  } else if (upload_thread_) {
    upload_thread_->ReportPending(uuid);
  }

  if (local_report_id)
    *local_report_id = uuid;
  return true;
}

bool CrashReportExceptionHandler::HandOverToCrashReporter(
    CrashReportDatabase::NewReport* new_report) {
  const std::string report = new_report->ReportID().ToString();
  CrashReportDatabase::Envelope envelope(new_report->ReportID());
  if (!envelope.Initialize(*crash_envelope_)) {
    LOG(ERROR) << "no crash envelope for report " << report
               << ", keeping it pending";
    return false;
  }
  envelope.AddAttachments(attachments_);
  FileReaderInterface* const minidump = new_report->Reader();
  if (minidump)
    envelope.AddMinidump(minidump);
  // A half-written envelope is not handed over: the report is the only
  // complete record of the crash then.
  if (!envelope.Finish() || !minidump) {
    LOG(ERROR) << "crash envelope " << *crash_envelope_
               << " not written in full, keeping report " << report
               << " pending";
    return false;
  }
  if (!database_->LaunchCrashReporter(*crash_reporter_, *crash_envelope_)) {
    LOG(ERROR) << "crash reporter " << *crash_reporter_
               << " not started, keeping report " << report << " pending";
    return false;
  }
  return true;
}

void CrashReportExceptionHandler::AddAttachment(
    const base::FilePath& attachment) {
  if (std::find(attachments_.begin(), attachments_.end(), attachment) !=
      attachments_.end()) {
    LOG(WARNING) << "ignoring duplicate attachment " << attachment;
    return;
  }
  attachments_.push_back(attachment);
}

void CrashReportExceptionHandler::RemoveAttachment(
    const base::FilePath& attachment) {
  const auto it =
      std::find(attachments_.begin(), attachments_.end(), attachment);
  if (it == attachments_.end()) {
    LOG(WARNING) << "ignoring non-existent attachment " << attachment;
    return;
  }
  attachments_.erase(it);
}

}  // namespace wrenfold
