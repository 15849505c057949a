// Copyright 2026 The Wrenfold Authors

#include "handler/crash_report_upload_thread.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "database/settings.h"
#include "handler/minidump_to_upload_parameters.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/net/http_multipart_builder.h"

namespace wrenfold {

namespace {

// The form's file part that carries the minidump.
constexpr char kMinidumpKey[] = "upload_file_minidump";

// Seconds between scans of the pending reports.
constexpr double kWorkInterval = 15 * 60;

// At most one upload attempt per hour.
constexpr time_t kRateLimitInterval = 60 * 60;

// The first retry comes after this many seconds; each later one after twice
// as long as the one before.
constexpr time_t kRetryBaseDelay = 15 * 60;

// A report whose upload has failed this often is given up after its next
// failure, the seventh.
constexpr int32_t kMaxRetriedAttempts = 5;

// The scheduling priority of the upload thread, below the main thread's.
constexpr int kUploadNice = 10;

// The whole transfer of one report.
constexpr double kUploadTimeout = 60;

// The most that reading a report's annotations may read of its minidump. A
// process with thousands of modules needs well under this; a damaged or
// hostile file's counts and sizes cannot make the reader allocate more than
// a small multiple of it.
constexpr uint64_t kMaxFormFieldReadSize = 2 * 1024 * 1024;

// Annotation fields that are also given in the URL, as (field, parameter).
constexpr std::pair<const char*, const char*> kURLParameterMappings[] = {
    {"prod", "product"},
    {"ver", "version"},
    {"guid", "guid"},
};

static_assert(HTTPTransport::kMaxResponseBodySize <=
                  CrashReportDatabase::kMaxReportIDSize,
              "every accepted server answer must fit the stored report ID");

}  // namespace

namespace internal {

ShouldRateLimitResult ShouldRateLimit(time_t now,
                                      time_t last_upload_attempt_time,
                                      time_t interval) {
  ShouldRateLimitResult result;
  if (now >= last_upload_attempt_time) {
    if (now - last_upload_attempt_time < interval) {
      result.attempts_in_interval = 1;
      result.skip_reason = ShouldRateLimitResult::SkipReason::kThrottled;
    }
  } else if (last_upload_attempt_time - now < 60 * 60 * 24) {
    // A time less than a day ahead may be a clock set back: keep the limit.
    // One further ahead is taken as bogus.
    result.attempts_in_interval = 1;
    result.skip_reason = ShouldRateLimitResult::SkipReason::kUnexpectedTime;
  }
  return result;
}

}  // namespace internal

CrashReportUploadThread::CrashReportUploadThread(
    CrashReportDatabase* database,
    const std::string& url,
    const std::string& http_proxy,
    const Options& options,
    ProcessPendingReportsObservationCallback callback,
    TestingInterface testing)
    : options_(options),
      callback_(std::move(callback)),
      url_(url),
      http_proxy_(http_proxy),
      testing_(std::move(testing)),
      thread_(options.watch_pending_reports ? kWorkInterval
                                            : WorkerThread::kIndefiniteWait,
              this),
      known_pending_report_uuids_(),
      retry_uuid_time_map_(),
      database_(database) {
  // The URL may carry credentials in its user part or query: neither is
  // logged. Only http and https are ever used (the transport refuses
  // others).
  if (strncasecmp(url_.c_str(), "https://", 8) != 0) {
    LOG(WARNING) << "upload URL " << URLForLogging(url_)
                 << " is not https: reports will be sent unencrypted";
  }
}

CrashReportUploadThread::~CrashReportUploadThread() = default;

void CrashReportUploadThread::Start() {
  thread_.Start(options_.watch_pending_reports
                    ? 0
                    : WorkerThread::kIndefiniteWait);
}

void CrashReportUploadThread::Stop() {
  thread_.Stop();
}

void CrashReportUploadThread::ReportPending(const UUID& report_uuid) {
  known_pending_report_uuids_.PushBack(report_uuid);
  if (thread_.is_running())
    thread_.DoWorkNow();
}

void CrashReportUploadThread::DoWork(const WorkerThread*) {
  // A new report is announced while its client still waits for the answer:
  // the upload, which loads the HTTP library on its first run, yields the
  // processor to the capture and to the next client.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kUploadNice) != 0)
    PLOG(WARNING) << "setpriority";

  // A connection closed by the server must not end the handler: a write to
  // it raises SIGPIPE on this thread, where it now stays pending instead.
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  const int error = pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
  if (error != 0) {
    errno = error;
    PLOG(ERROR) << "pthread_sigmask";
  }
  ProcessPendingReports();
}

time_t CrashReportUploadThread::Now() const {
  return testing_.clock ? testing_.clock() : time(nullptr);
}

void CrashReportUploadThread::ProcessPendingReports() {
  const std::vector<UUID> known_report_uuids =
      known_pending_report_uuids_.Drain();
  for (const UUID& report_uuid : known_report_uuids) {
    CrashReportDatabase::Report report;
    if (database_->LookUpCrashReport(report_uuid, &report) !=
        CrashReportDatabase::kNoError) {
      continue;
    }
    ProcessPendingReport(report);
    // A Stop() in progress ends the pass after the report being processed.
    if (!thread_.is_running())
      return;
  }

  if (options_.watch_pending_reports) {
    std::vector<CrashReportDatabase::Report> reports;
    if (database_->GetPendingReports(&reports) ==
        CrashReportDatabase::kNoError) {
      for (const CrashReportDatabase::Report& report : reports) {
        if (std::find(known_report_uuids.begin(), known_report_uuids.end(),
                      report.uuid) != known_report_uuids.end()) {
          continue;
        }
        ProcessPendingReport(report);
        if (!thread_.is_running())
          return;
      }
    }
  }

  if (callback_)
    callback_();
}

void CrashReportUploadThread::ProcessPendingReport(
    const CrashReportDatabase::Report& report) {
  if (!report.upload_explicitly_requested) {
    Settings* const settings = database_->GetSettings();
    bool uploads_enabled;
    if (!settings || !settings->GetUploadsEnabled(&uploads_enabled) ||
        !uploads_enabled) {
      database_->SkipReportUpload(report.uuid);
      return;
    }
  }

  if (ShouldRateLimitUpload(report))
    return;
  if (ShouldRateLimitRetry(report))
    return;

  // Without the HTTP library nothing can be sent: the report stays pending,
  // untouched, for a later handler that has it.
  std::unique_ptr<HTTPTransport> transport =
      testing_.transport_factory ? testing_.transport_factory()
                                 : HTTPTransport::Create();
  if (!transport)
    return;

  std::unique_ptr<const CrashReportDatabase::UploadReport> upload_report;
  const CrashReportDatabase::OperationStatus status =
      database_->GetReportForUploading(report.uuid, &upload_report);
  switch (status) {
    case CrashReportDatabase::kNoError:
      break;
    case CrashReportDatabase::kBusyError:
    case CrashReportDatabase::kReportNotFound:
      // Someone else has it, or had it; a later pass will see.
      return;
    case CrashReportDatabase::kFileSystemError:
    case CrashReportDatabase::kDatabaseError:
      database_->SkipReportUpload(report.uuid);
      return;
    case CrashReportDatabase::kCannotRequestUpload:
      NOTREACHED();
      return;
  }

  std::string response_body;
  const UploadResult result =
      UploadReport(upload_report.get(), transport.get(), &response_body);
  switch (result) {
    case UploadResult::kSuccess:
      database_->RecordUploadComplete(std::move(upload_report), response_body);
      break;
    case UploadResult::kPermanentFailure:
      // Releasing the report records the failed attempt.
      upload_report.reset();
      database_->SkipReportUpload(report.uuid);
      break;
    case UploadResult::kRetry: {
      const int32_t attempts = upload_report->upload_attempts;
      upload_report.reset();
      if (attempts <= kMaxRetriedAttempts) {
        retry_uuid_time_map_[report.uuid] =
            Now() + (kRetryBaseDelay << (attempts < 0 ? 0 : attempts));
      } else {
        database_->SkipReportUpload(report.uuid);
      }
      break;
    }
  }
}

CrashReportUploadThread::UploadResult CrashReportUploadThread::UploadReport(
    const CrashReportDatabase::UploadReport* report,
    HTTPTransport* transport,
    std::string* response_body) {
  FileReader* const reader = report->Reader();
  const FileOffset start_offset = reader->SeekGet();
  if (start_offset < 0)
    return UploadResult::kPermanentFailure;

  // A minidump that cannot be read is still sent, without form fields.
  std::map<std::string, std::string> parameters;
  {
    ProcessSnapshotMinidump minidump;
    if (minidump.InitializeAnnotationsOnly(reader, kMaxFormFieldReadSize))
      parameters = QuarlockHTTPFormParametersFromMinidump(&minidump);
  }

  if (!reader->SeekSet(start_offset))
    return UploadResult::kPermanentFailure;

  HTTPMultipartBuilder http_multipart_builder;
  http_multipart_builder.SetGzipEnabled(options_.upload_gzip);

  static constexpr char kOctetStream[] = "application/octet-stream";
  for (const auto& [key, value] : parameters) {
    if (key == kMinidumpKey) {
      LOG(WARNING) << "reserved key " << key << ", discarding value " << value;
    } else {
      http_multipart_builder.SetFormData(key, value);
    }
  }
  for (const auto& [name, attachment_reader] : report->GetAttachments()) {
    http_multipart_builder.SetFileAttachment(
        name, name, attachment_reader, kOctetStream);
  }
  http_multipart_builder.SetFileAttachment(
      kMinidumpKey, report->uuid.ToString() + ".dmp", reader, kOctetStream);

  HTTPHeaders content_headers;
  http_multipart_builder.PopulateContentHeaders(&content_headers);
  for (const auto& [name, value] : content_headers)
    transport->SetHeader(name, value);
  transport->SetBodyStream(http_multipart_builder.GetBodyStream());
  transport->SetTimeout(kUploadTimeout);

  std::string url = url_;
  if (options_.identify_client_via_url) {
    for (const auto& [field, parameter] : kURLParameterMappings) {
      const auto it = parameters.find(field);
      if (it == parameters.end())
        continue;
      url += url.find('?') == std::string::npos ? '?' : '&';
      url += std::string(parameter) + "=" + URLEncode(it->second);
    }
  }
  transport->SetURL(url);
  transport->SetHTTPProxy(http_proxy_);

  // Every transport or server failure is worth another try later.
  if (!transport->ExecuteSynchronously(response_body))
    return UploadResult::kRetry;
  return UploadResult::kSuccess;
}

bool CrashReportUploadThread::ShouldRateLimitUpload(
    const CrashReportDatabase::Report& report) {
  if (report.upload_explicitly_requested || !options_.rate_limit)
    return false;
  Settings* const settings = database_->GetSettings();
  time_t last_upload_attempt_time;
  if (!settings ||
      !settings->GetLastUploadAttemptTime(&last_upload_attempt_time)) {
    return false;
  }
  const internal::ShouldRateLimitResult result = internal::ShouldRateLimit(
      Now(), last_upload_attempt_time, kRateLimitInterval);
  if (!result.skip_reason)
    return false;
  // Every attempt, failed ones too, restarts the limit's hour. A report
  // whose own attempts failed would otherwise be completed without upload
  // when its retry comes due within that hour: it waits for a later pass.
  if (report.upload_attempts == 0)
    database_->SkipReportUpload(report.uuid);
  return true;
}

bool CrashReportUploadThread::ShouldRateLimitRetry(
    const CrashReportDatabase::Report& report) {
  const auto it = retry_uuid_time_map_.find(report.uuid);
  if (it == retry_uuid_time_map_.end())
    return false;
  if (it->second > Now())
    return true;
  retry_uuid_time_map_.erase(it);
  return false;
}

}  // namespace wrenfold
