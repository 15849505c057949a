// Copyright 2026 The Wrenfold Authors

#include "handler/handler_main.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "base/logging.h"
#include "database/crash_report_database.h"
#include "database/prune_crash_reports.h"
#include "client/simple_string_dictionary.h"
#include "client/wrenfold_info.h"
#include "handler/crash_report_upload_thread.h"
#include "handler/handler_options.h"
#include "handler/handler_signals.h"
#include "handler/linux/crash_report_exception_handler.h"
#include "handler/linux/exception_handler_server.h"
#include "handler/monitor_self.h"
#include "handler/prune_crash_reports_thread.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "util/thread/stoppable.h"

namespace wrenfold {
namespace {

// Puts |annotations| into this process's own in-process info structure, so
// that a handler that dumps this one (the second handler of --monitor-self)
// finds them as annotations of this executable.
void SetMonitorSelfAnnotations(
    const std::map<std::string, std::string>& annotations) {
  WrenfoldInfo* const info = WrenfoldInfo::GetWrenfoldInfo();
  SimpleStringDictionary* dictionary = info->simple_annotations();
  if (!dictionary) {
    // Kept for the life of the process: a crash may be dumped at any time.
    dictionary = new SimpleStringDictionary();
    info->set_simple_annotations(dictionary);
  }
  for (const auto& [key, value] : annotations)
    dictionary->SetKeyValue(key, value);
}

// Dumps the parent process, which asked for it and waits for this process to
// end. |parent_pid| is the parent as recorded when this process started: if
// it was already gone then (adopted by init) or has died since (adopted by
// init or a subreaper), the process now holding that role is not the one
// that crashed and must not be dumped in its place.
int CaptureParent(CrashReportExceptionHandler* exception_handler,
                  const Options& options,
                  pid_t parent_pid) {
  if (parent_pid == 1 || getppid() != parent_pid) {
    LOG(ERROR) << "parent process " << parent_pid
               << " has gone away, not dumping";
    return EXIT_FAILURE;
  }
  ExceptionHandlerProtocol::ClientInformation info;
  info.exception_information_address = options.exception_information_address;
  info.sanitization_information_address =
      options.sanitization_information_address;
  // The parent is this handler's own, not a sender on a socket.
  ClientIdentity parent;
  parent.uid = geteuid();
  parent.gid = getegid();
  parent.verify = false;
  return exception_handler->HandleException(
             parent_pid, parent, info, 0, nullptr, nullptr)
             ? EXIT_SUCCESS
             : EXIT_FAILURE;
}

// Runs the handler with validated |options|. The objects are declared in the
// order of their creation, so that they are destroyed in the reverse order:
// the server, the prune thread (stopped first), the exception handler, the
// upload thread (stopped first), the database.
int RunHandler(const Options& options,
               const UserStreamDataSources* user_stream_sources,
               pid_t parent_pid) {
  // Whatever becomes of the second handler, this one carries on.
  if (options.monitor_self)
    MonitorSelf(options);

  if (!options.monitor_self_annotations.empty())
    SetMonitorSelfAnnotations(options.monitor_self_annotations);

  std::unique_ptr<CrashReportDatabase> database =
      CrashReportDatabase::Initialize(options.database);
  if (!database)
    return EXIT_FAILURE;

  // Without a URL there is no upload thread at all.
  ScopedStoppable upload_thread;
  CrashReportUploadThread* upload_thread_ptr = nullptr;
  if (!options.url.empty()) {
    CrashReportUploadThread::Options upload_options;
    upload_options.identify_client_via_url = options.identify_client_via_url;
    upload_options.rate_limit = options.rate_limit;
    upload_options.upload_gzip = options.upload_gzip;
    upload_options.watch_pending_reports = options.periodic_tasks;
    upload_thread_ptr = new CrashReportUploadThread(
        database.get(), options.url, options.http_proxy, upload_options,
        nullptr);
    upload_thread.reset(upload_thread_ptr);
    upload_thread->Start();
  }

  auto exception_handler = std::make_unique<CrashReportExceptionHandler>(
      database.get(),
      upload_thread_ptr,
      &options.annotations,
      &options.attachments,
      /* write_minidump_to_database= */ true,
      /* write_minidump_to_log= */ false,
      user_stream_sources,
      options.wait_for_upload,
      &options.crash_reporter,
      &options.crash_envelope);

  if (options.exception_information_address) {
    return CaptureParent(exception_handler.get(), options, parent_pid);
  }

  ScopedStoppable prune_thread;
  if (options.periodic_tasks) {
    prune_thread.reset(
        new PruneCrashReportThread(database.get(), PruneCondition::GetDefault));
    prune_thread->Start();
  }

  // The descriptor is taken over, and closed at the end, by the server; one
  // that is not an open socket is a bad value (and closing it would be a
  // broken invariant), refused with one line.
  struct stat fd_status;
  if (fstat(options.initial_client_fd, &fd_status) != 0 ||
      !S_ISSOCK(fd_status.st_mode)) {
    LOG(ERROR) << "--initial-client-fd=" << options.initial_client_fd
               << " is not an open socket";
    return EXIT_FAILURE;
  }
  ExceptionHandlerServer server;
  if (!server.InitializeWithClient(ScopedFileHandle(options.initial_client_fd),
                                   options.shared_client_connection)) {
    return EXIT_FAILURE;
  }
  // Serves until no client is left.
  server.Run(exception_handler.get());
  return EXIT_SUCCESS;
}

}  // namespace

int HandlerMain(
    int argc,
    char* argv[],
    const std::vector<std::unique_ptr<UserStreamDataSource>>*
        user_stream_sources) {
  // First thing: in trace-parent mode this is the process to dump, and a
  // later getppid() may already name whoever adopted this one.
  const pid_t parent_pid = getppid();

  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_DEFAULT;
  logging::InitLogging(settings);

  // Before anything else can go wrong, so that a crash or termination of the
  // handler itself always ends it by that signal.
  InstallHandlerSignalHandlers();

  Options options;
  switch (ParseHandlerCommandLine(argc, argv, &options)) {
    case CommandLineResult::kProceed:
      break;
    case CommandLineResult::kExitSuccess:
      return EXIT_SUCCESS;
    case CommandLineResult::kExitFailure:
      return EXIT_FAILURE;
  }

  return RunHandler(options, user_stream_sources, parent_pid);
}

}  // namespace wrenfold
