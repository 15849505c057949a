// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_CRASH_REPORT_UPLOAD_THREAD_H_
#define WRENFOLD_HANDLER_CRASH_REPORT_UPLOAD_THREAD_H_

#include <stdint.h>
#include <time.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "database/crash_report_database.h"
#include "util/misc/uuid.h"
#include "util/net/http_transport.h"
#include "util/stdlib/thread_safe_vector.h"
#include "util/thread/stoppable.h"
#include "util/thread/worker_thread.h"

namespace wrenfold {

namespace internal {

// Whether an upload now would break the limit of one upload attempt per
// |interval| seconds, given the last attempt's time.
struct ShouldRateLimitResult {
  enum class SkipReason {
    kThrottled,       // the last attempt is less than |interval| ago
    kUnexpectedTime,  // the last attempt lies less than a day in the future
  };
  uint32_t attempts_in_interval = 0;
  std::optional<SkipReason> skip_reason;
};

ShouldRateLimitResult ShouldRateLimit(time_t now,
                                      time_t last_upload_attempt_time,
                                      time_t interval);

}  // namespace internal

// Moves finished reports from pending to completed by uploading them to the
// collection server, or by deciding not to. It runs on its own worker
// thread: each pass takes the reports announced by ReportPending() and, when
// watching, every other pending report. For each it checks whether uploads
// are enabled (or the report's upload was requested), the global rate limit
// and the report's retry back-off, sends the minidump with its annotations
// and attachments as a multipart form, and records the outcome.
class CrashReportUploadThread final : public WorkerThread::Delegate,
                                      public Stoppable {
 public:
  struct Options {
    // Append "product", "version" and "guid" to the URL.
    bool identify_client_via_url;
    // At most one upload attempt per hour.
    bool rate_limit;
    // Compress the request body.
    bool upload_gzip;
    // Scan every pending report at start and every 15 minutes.
    bool watch_pending_reports;
  };

  // Called at the end of every pass, on the upload thread.
  using ProcessPendingReportsObservationCallback = std::function<void()>;

  // What tests replace; an empty member means the real thing.
  struct TestingInterface {
    // Makes the transport of one upload, or null when none can be made
    // (HTTPTransport::Create()).
    std::function<std::unique_ptr<HTTPTransport>()> transport_factory;
    // The current time for the rate limit and the retry back-off (time()).
    std::function<time_t()> clock;
  };

  // |database| is not owned and must outlive this object. A URL that is not
  // https is logged once here.
  CrashReportUploadThread(CrashReportDatabase* database,
                          const std::string& url,
                          const std::string& http_proxy,
                          const Options& options,
                          ProcessPendingReportsObservationCallback callback,
                          TestingInterface testing = {});
  CrashReportUploadThread(const CrashReportUploadThread&) = delete;
  CrashReportUploadThread& operator=(const CrashReportUploadThread&) = delete;
  ~CrashReportUploadThread() override;

  // Stoppable: Start() begins at once when watching, otherwise at the first
  // announcement. Stop() waits for the pass in progress, which ends after
  // the report it is processing.
  void Start() override;
  void Stop() override;

  // Announces a new pending report and asks for a pass now (or right after
  // the current one). Called on the crash handler's thread.
  void ReportPending(const UUID& report_uuid);

  bool is_running() const { return thread_.is_running(); }

 private:
  enum class UploadResult {
    kSuccess = 0,
    kPermanentFailure,
    kRetry,
  };

  // WorkerThread::Delegate:
  void DoWork(const WorkerThread* thread) override;

  // One pass over the announced and (when watching) the pending reports.
  void ProcessPendingReports();

  // Uploads, skips or leaves |report| as its state and the gates say.
  void ProcessPendingReport(const CrashReportDatabase::Report& report);

  // Sends |report| through |transport|.
  UploadResult UploadReport(const CrashReportDatabase::UploadReport* report,
                            HTTPTransport* transport,
                            std::string* response_body);

  // Whether the global rate limit holds |report| back. A report that has
  // never been tried is then completed without an upload; one whose earlier
  // attempts failed stays pending, so that a server outage does not lose it.
  bool ShouldRateLimitUpload(const CrashReportDatabase::Report& report);

  time_t Now() const;

  // Whether |report|'s retry time is still to come.
  bool ShouldRateLimitRetry(const CrashReportDatabase::Report& report);

  const Options options_;
  const ProcessPendingReportsObservationCallback callback_;
  const std::string url_;
  const std::string http_proxy_;
  const TestingInterface testing_;
  WorkerThread thread_;
  ThreadSafeVector<UUID> known_pending_report_uuids_;
  std::map<UUID, time_t> retry_uuid_time_map_;  // upload thread only
  CrashReportDatabase* database_;  // weak
};

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_CRASH_REPORT_UPLOAD_THREAD_H_
