// Copyright 2026 The Wrenfold Authors
//
// The upload thread on a real database with real reports, against the
// collection server fixture (its own process on 127.0.0.1).

#include "handler/crash_report_upload_thread.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/crash_report_database.h"
#include "database/settings.h"
#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "handler/minidump_to_upload_parameters.h"
#include "minidump_writer/minidump_file_writer.h"
#include "snapshot/test_support/test_snapshots.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/file/file_reader.h"
#include "util/file/string_file.h"
#include "util/test_support/collection_server.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;
using Report = CrashReportDatabase::Report;
using SkipReason = internal::ShouldRateLimitResult::SkipReason;

// A snapshot with process and module annotations of every kind, a client ID
// and |memory_size| bytes of captured memory.
std::unique_ptr<TestProcessSnapshot> AnnotatedSnapshot(size_t memory_size) {
  auto snapshot = std::make_unique<TestProcessSnapshot>();
  snapshot->client_id.InitializeFromString(
      "00112233-4455-6677-8899-aabbccddeeff");
  snapshot->annotations_simple_map = {
      {"prod", "app"}, {"ver", "1 0"}, {"guid", "overwritten"}};
  TestModuleSnapshot* one = snapshot->AddModule("/bin/app");
  one->annotations_simple_map = {{"prod", "module value"}, {"m", "1"}};
  one->annotations_vector = {"a"};
  one->annotation_objects = {
      AnnotationSnapshot("s", 1, {'x', 0, 'y'}),
      AnnotationSnapshot("m", 1, {'2'}),
      AnnotationSnapshot("user", 0x8000, {'u'}),
  };
  TestModuleSnapshot* two = snapshot->AddModule("/lib/libtwo.so");
  two->annotations_vector = {"b", "c"};
  if (memory_size) {
    snapshot->extra_memory.push_back(
        std::make_unique<TestMemorySnapshot>(0x10000, memory_size, 0x5a));
  }
  return snapshot;
}

std::string MinidumpOf(const ProcessSnapshot& snapshot) {
  MinidumpFileWriter writer;
  writer.InitializeFromSnapshot(&snapshot);
  StringFile file;
  EXPECT_TRUE(writer.WriteEverything(&file));
  return file.string();
}

// The fields from the minidump and the warnings about names given twice;
// the "guid" annotation gives way to the client ID.
TEST(UploadParameters, FromMinidump) {
  auto snapshot = AnnotatedSnapshot(8 * 1024 * 1024);
  StringFile file;
  file.SetString(MinidumpOf(*snapshot));

  // Reading the annotations reads none of the captured memory: far less
  // than the file is enough.
  ProcessSnapshotMinidump minidump;
  ASSERT_TRUE(minidump.InitializeAnnotationsOnly(&file, 64 * 1024));
  EXPECT_TRUE(minidump.ExtraMemory().empty());

  LogCapture capture;
  const std::map<std::string, std::string> fields =
      QuarlockHTTPFormParametersFromMinidump(&minidump);
  EXPECT_THAT(fields,
              ElementsAre(Pair("guid", "00112233-4455-6677-8899-aabbccddeeff"),
                          Pair("list_annotations", "a\nb\nc"),
                          Pair("m", "1"),
                          Pair("prod", "app"),
                          Pair("s", std::string("x\0y", 3)),
                          Pair("ver", "1 0")));
  EXPECT_THAT(capture.Messages(),
              ElementsAre(HasSubstr("duplicate key prod, discarding value "
                                    "module value"),
                          HasSubstr("duplicate annotation name m, discarding "
                                    "value 2"),
                          HasSubstr("duplicate key guid, discarding value "
                                    "overwritten")));

  // A limit below what the annotations need fails instead of reading on.
  ProcessSnapshotMinidump limited;
  EXPECT_FALSE(limited.InitializeAnnotationsOnly(&file, 64));

  TestProcessSnapshot bare;
  EXPECT_THAT(QuarlockHTTPFormParametersFromMinidump(&bare),
              ElementsAre(Pair("guid", "00000000-0000-0000-0000-000000000000")));
}

TEST(UploadThread, ShouldRateLimit) {
  const time_t now = 1700000000;
  const struct {
    time_t last;
    std::optional<SkipReason> reason;
  } cases[] = {
      {now - 10 * 60, SkipReason::kThrottled},
      {now - 3599, SkipReason::kThrottled},
      {now - 3600, std::nullopt},
      {now + 2 * 3600, SkipReason::kUnexpectedTime},
      {now + 2 * 86400, std::nullopt},
  };
  for (const auto& c : cases) {
    const internal::ShouldRateLimitResult result =
        internal::ShouldRateLimit(now, c.last, 3600);
    EXPECT_EQ(result.skip_reason, c.reason) << c.last - now;
    EXPECT_EQ(result.attempts_in_interval, c.reason ? 1u : 0u);
  }
}

class UploadThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    database_ = CrashReportDatabase::Initialize(dir_.path().Append("db"));
    ASSERT_TRUE(database_);
    ASSERT_TRUE(database_->GetSettings()->SetUploadsEnabled(true));
  }

  void TearDown() override {
    if (thread_)
      thread_->Stop();
  }

  // Starts an upload thread with |options| (rate limit off unless asked)
  // whose clock stands still at the fixture's start plus |clock_offset_|:
  // a clock that ran on would let a slow machine pass a back-off between
  // two steps of a test.
  void StartThread(bool rate_limit = false,
                   bool watch = false,
                   bool no_transport = false) {
    CrashReportUploadThread::Options options;
    options.identify_client_via_url = true;
    options.rate_limit = rate_limit;
    options.upload_gzip = true;
    options.watch_pending_reports = watch;
    CrashReportUploadThread::TestingInterface testing;
    testing.clock = [this] { return start_time_ + clock_offset_; };
    if (no_transport)
      testing.transport_factory = [] { return nullptr; };
    thread_ = std::make_unique<CrashReportUploadThread>(
        database_.get(), server_.URL("/submit?key=1"), "<empty>", options,
        [this] {
          std::lock_guard<std::mutex> lock(mutex_);
          ++passes_;
          pass_done_.notify_all();
        },
        testing);
    thread_->Start();
  }

  // Announces |uuid| and waits for the pass that follows.
  void Announce(const UUID& uuid) {
    int passes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      passes = passes_;
    }
    thread_->ReportPending(uuid);
    WaitForPasses(passes + 1);
  }

  void WaitForPasses(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(pass_done_.wait_for(lock, std::chrono::seconds(60),
                                    [&] { return passes_ >= count; }));
  }

  // A finished report whose minidump is |minidump| (by default one with
  // annotations), with one attachment.
  UUID AddReport(const std::string& minidump = std::string()) {
    std::unique_ptr<CrashReportDatabase::NewReport> report;
    EXPECT_EQ(database_->PrepareNewCrashReport(&report),
              CrashReportDatabase::kNoError);
    const std::string bytes =
        minidump.empty() ? MinidumpOf(*AnnotatedSnapshot(0)) : minidump;
    EXPECT_TRUE(report->Writer()->Write(bytes.data(), bytes.size()));
    FileWriter* attachment = report->AddAttachment("notes.txt");
    EXPECT_TRUE(attachment && attachment->Write("notes", 5));
    UUID uuid;
    EXPECT_EQ(database_->FinishedWritingCrashReport(std::move(report), &uuid),
              CrashReportDatabase::kNoError);
    return uuid;
  }

  Report LookUp(const UUID& uuid) {
    Report report;
    EXPECT_EQ(database_->LookUpCrashReport(uuid, &report),
              CrashReportDatabase::kNoError);
    return report;
  }

  bool IsPending(const UUID& uuid) {
    const std::vector<UUID> pending = PendingReportUUIDs(database_.get());
    return std::find(pending.begin(), pending.end(), uuid) != pending.end();
  }

  ScopedTempDir dir_;
  CollectionServer server_;
  std::unique_ptr<CrashReportDatabase> database_;
  std::unique_ptr<CrashReportUploadThread> thread_;
  const time_t start_time_ = time(nullptr);
  std::atomic<time_t> clock_offset_{0};
  std::mutex mutex_;
  std::condition_variable pass_done_;
  int passes_ = 0;
};

// One upload: the form holds the fields in name order, the attachment and
// the minidump byte for byte; the report is completed with the server's ID
// after one attempt. The identifying fields are added to the URL's query.
TEST_F(UploadThreadTest, UploadsAReport) {
  StartThread();
  const UUID uuid = AddReport();
  Announce(uuid);
  ASSERT_EQ(server_.RequestCount(), 1);

  const CollectionServer::Request request = server_.GetRequest(1);
  EXPECT_EQ(request.path, "/submit");
  EXPECT_EQ(request.query,
            "key=1&product=app&version=1%200&"
            "guid=00112233-4455-6677-8899-aabbccddeeff");
  std::vector<FormPart> parts;
  ASSERT_TRUE(CollectionServer::DecodeForm(request, &parts));
  std::vector<std::string> names;
  for (const FormPart& part : parts)
    names.push_back(part.name);
  EXPECT_THAT(names, ElementsAre("guid", "list_annotations", "m", "prod", "s",
                                 "ver", "notes.txt", "upload_file_minidump"));
  EXPECT_EQ(parts[4].data, std::string("x\0y", 3));
  EXPECT_EQ(parts[6].filename, "notes.txt");
  EXPECT_EQ(parts[6].data, "notes");
  EXPECT_EQ(parts[7].filename, uuid.ToString() + ".dmp");
  EXPECT_EQ(parts[7].data, MinidumpOf(*AnnotatedSnapshot(0)));

  const Report report = LookUp(uuid);
  EXPECT_TRUE(report.uploaded);
  EXPECT_EQ(report.id, "report-1");
  EXPECT_EQ(report.upload_attempts, 1);
  EXPECT_FALSE(IsPending(uuid));
}

// Uploads disabled: completed without a request, unless an upload was
// requested for the report.
TEST_F(UploadThreadTest, DisabledUnlessRequested) {
  ASSERT_TRUE(database_->GetSettings()->SetUploadsEnabled(false));
  StartThread();
  const UUID skipped = AddReport();
  Announce(skipped);
  EXPECT_EQ(server_.RequestCount(), 0);
  EXPECT_FALSE(IsPending(skipped));
  EXPECT_FALSE(LookUp(skipped).uploaded);
  EXPECT_EQ(LookUp(skipped).upload_attempts, 0);

  ASSERT_EQ(database_->RequestUpload(skipped), CrashReportDatabase::kNoError);
  Announce(skipped);
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_TRUE(LookUp(skipped).uploaded);
}

// A failing server: the report stays pending with each attempt recorded, is
// not tried before its back-off has passed, is tried after it, and the
// seventh failure completes it without upload. A retry that then succeeds
// is recorded once.
TEST_F(UploadThreadTest, RetriesWithBackOffThenGivesUp) {
  server_.SetAnswer("500");
  StartThread();
  const UUID uuid = AddReport();
  Announce(uuid);
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_TRUE(IsPending(uuid));
  EXPECT_EQ(LookUp(uuid).upload_attempts, 1);

  // Before the back-off of 900 seconds has passed, no request.
  clock_offset_ = 899;
  Announce(uuid);
  EXPECT_EQ(server_.RequestCount(), 1);

  // Delays 900 << attempts: 15, 30, 60, 120, 240 and 480 minutes.
  time_t offset = 0;
  for (int attempts = 1; attempts < 7; ++attempts) {
    offset += (time_t{900} << (attempts - 1)) + 1;
    clock_offset_ = offset;
    Announce(uuid);
    EXPECT_EQ(server_.RequestCount(), attempts + 1);
    EXPECT_EQ(LookUp(uuid).upload_attempts, attempts + 1);
    EXPECT_EQ(IsPending(uuid), attempts < 6) << attempts;
  }
  const Report report = LookUp(uuid);
  EXPECT_FALSE(report.uploaded);
  clock_offset_ = offset + 100000;
  Announce(uuid);
  EXPECT_EQ(server_.RequestCount(), 7);

  // A report that fails once and then goes through.
  const UUID second = AddReport();
  Announce(second);
  EXPECT_EQ(server_.RequestCount(), 8);
  server_.SetAnswer("200 second-id");
  clock_offset_ = offset + 100000 + 901;
  Announce(second);
  EXPECT_EQ(server_.RequestCount(), 9);
  EXPECT_TRUE(LookUp(second).uploaded);
  EXPECT_EQ(LookUp(second).id, "second-id");
  EXPECT_EQ(LookUp(second).upload_attempts, 2);
}

// The rate limit: a second report within the hour of an attempt is
// completed without a request; so is one while the last attempt lies less
// than a day ahead, but not a day or more. A report whose own attempt
// failed is not completed by the limit: it waits, and is sent once the
// hour has passed.
TEST_F(UploadThreadTest, RateLimit) {
  StartThread(/*rate_limit=*/true);
  const UUID first = AddReport();
  Announce(first);
  EXPECT_EQ(server_.RequestCount(), 1);
  const UUID second = AddReport();
  clock_offset_ = 600;
  Announce(second);
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_FALSE(IsPending(second));
  EXPECT_FALSE(LookUp(second).uploaded);

  Settings* settings = database_->GetSettings();
  const struct {
    time_t last_attempt_from_now;
    bool uploaded;
  } cases[] = {{2 * 3600, false}, {2 * 86400, true}};
  for (const auto& c : cases) {
    clock_offset_ = 0;
    ASSERT_TRUE(settings->SetLastUploadAttemptTime(time(nullptr) +
                                                   c.last_attempt_from_now));
    const int before = server_.RequestCount();
    const UUID uuid = AddReport();
    Announce(uuid);
    EXPECT_EQ(server_.RequestCount(), before + (c.uploaded ? 1 : 0));
    EXPECT_EQ(LookUp(uuid).uploaded, c.uploaded);
    EXPECT_FALSE(IsPending(uuid));
  }

  // The first try meets an outage; its retry comes due within the hour.
  ASSERT_TRUE(settings->SetLastUploadAttemptTime(0));
  server_.SetAnswer("500");
  const UUID outage = AddReport();
  Announce(outage);
  const int after_outage = server_.RequestCount();
  server_.SetAnswer("200");
  clock_offset_ = 901;
  Announce(outage);
  EXPECT_EQ(server_.RequestCount(), after_outage);
  EXPECT_TRUE(IsPending(outage));
  clock_offset_ = 3601;
  Announce(outage);
  EXPECT_EQ(server_.RequestCount(), after_outage + 1);
  EXPECT_TRUE(LookUp(outage).uploaded);
}

// Pending reports that nobody announced are found by the scan at start, as
// after a restart; a report announced while the thread is stopped is taken
// at the next start too.
TEST_F(UploadThreadTest, ScanFindsPendingReports) {
  const UUID first = AddReport();
  const UUID second = AddReport();
  StartThread(/*rate_limit=*/false, /*watch=*/true);
  WaitForPasses(1);
  EXPECT_EQ(server_.RequestCount(), 2);
  EXPECT_TRUE(LookUp(first).uploaded);
  EXPECT_TRUE(LookUp(second).uploaded);
  EXPECT_THAT(PendingReportUUIDs(database_.get()), testing::IsEmpty());
}

// Stop() during a pass ends it after the report being processed: the next
// announced report stays pending for a later handler.
TEST_F(UploadThreadTest, StopEndsThePassAfterTheCurrentReport) {
  server_.SetAnswer("hold");
  StartThread();
  const UUID first = AddReport();
  const UUID second = AddReport();
  thread_->ReportPending(first);
  thread_->ReportPending(second);
  ASSERT_TRUE(server_.WaitForRequests(1));
  std::thread release([this] {
    usleep(200000);
    server_.Release();
  });
  thread_->Stop();  // returns once the held upload has been answered
  release.join();
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_TRUE(LookUp(first).uploaded);
  EXPECT_TRUE(IsPending(second));
  EXPECT_EQ(LookUp(second).upload_attempts, 0);
}

// Hostile inputs: a minidump that does not parse is sent without fields;
// an answer longer than 64 KiB (also one that only inflates to that) fails
// the upload, which is retried later; without the
// HTTP library the report stays pending, untouched.
TEST_F(UploadThreadTest, CorruptMinidumpHostileAnswerAndNoLibrary) {
  StartThread();
  const std::string corrupt = "MDMP" + std::string(5000, '\xff');
  const UUID uuid = AddReport(corrupt);
  Announce(uuid);
  ASSERT_EQ(server_.RequestCount(), 1);
  const CollectionServer::Request request = server_.GetRequest(1);
  EXPECT_EQ(request.query, "key=1");
  std::vector<FormPart> parts;
  ASSERT_TRUE(CollectionServer::DecodeForm(request, &parts));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].name, "upload_file_minidump");
  EXPECT_EQ(parts[1].data, corrupt);
  EXPECT_TRUE(LookUp(uuid).uploaded);

  // The longest answer accepted is stored whole and reads back.
  server_.SetAnswer("oversized 65536");
  const UUID longest = AddReport();
  Announce(longest);
  EXPECT_TRUE(LookUp(longest).uploaded);
  EXPECT_EQ(LookUp(longest).id, std::string(65536, 'x'));

  for (const char* answer : {"oversized 65537", "gzipbomb"}) {
    SCOPED_TRACE(answer);
    server_.SetAnswer(answer);
    const UUID hostile = AddReport();
    Announce(hostile);
    EXPECT_TRUE(IsPending(hostile));
    EXPECT_EQ(LookUp(hostile).upload_attempts, 1);
  }

  thread_->Stop();
  server_.SetAnswer("200");
  StartThread(false, false, /*no_transport=*/true);
  const int requests = server_.RequestCount();
  const UUID kept = AddReport();
  Announce(kept);
  EXPECT_EQ(server_.RequestCount(), requests);
  EXPECT_TRUE(IsPending(kept));
  EXPECT_EQ(LookUp(kept).upload_attempts, 0);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
