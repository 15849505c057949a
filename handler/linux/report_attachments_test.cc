// Copyright 2026 The Wrenfold Authors
//
// The attachment side of crash capture, in process: copying one file into a
// report of a real database, the handler's list of attachment files, and the
// capture through a broker that stops answering.

#include "handler/linux/report_attachments.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/crash_report_database.h"
#include "util/test_support/child_process.h"
#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "handler/linux/crash_report_exception_handler.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class ReportAttachmentsTest : public testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.path().Append("db");
    database_ = CrashReportDatabase::Initialize(db_path_);
    ASSERT_TRUE(database_);
    files_ = dir_.path().Append("files");
    ASSERT_EQ(mkdir(files_.value().c_str(), 0700), 0);
  }

  // Copies |path| into a new report with |cap|, finishes the report and
  // returns its attachment files (name to contents) and the log messages.
  std::map<std::string, std::string> CopyIntoReport(
      const base::FilePath& path,
      uint64_t cap,
      std::vector<std::string>* messages) {
    std::unique_ptr<CrashReportDatabase::NewReport> report;
    EXPECT_EQ(database_->PrepareNewCrashReport(&report),
              CrashReportDatabase::kNoError);
    LogCapture log;
    CopyAttachmentIntoReport(path, report.get(), cap);
    *messages = log.Messages();
    UUID uuid;
    EXPECT_EQ(database_->FinishedWritingCrashReport(std::move(report), &uuid),
              CrashReportDatabase::kNoError);
    std::map<std::string, std::string> attachments;
    const base::FilePath directory = database_->AttachmentsPath(uuid);
    if (PathExists(directory)) {
      for (const std::string& name : ListDirectory(directory))
        attachments[name] = ReadFileBytes(directory.Append(name));
    }
    return attachments;
  }

  ScopedTempDir dir_;
  base::FilePath db_path_;
  std::unique_ptr<CrashReportDatabase> database_;
  base::FilePath files_;
};

// A file is copied whole up to the cap; beyond it, cut there with a warning.
TEST_F(ReportAttachmentsTest, CopiesUpToTheCap) {
  struct Case {
    size_t size;
    uint64_t cap;
    bool cut;
  };
  const Case cases[] = {
      {0, 16, false},
      {15, 16, false},
      {16, 16, false},
      {17, 16, true},
      {100000, 40000, true},  // several read chunks
      {100000, 1000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, cap " << c.cap);
    std::string contents;
    for (size_t i = 0; i < c.size; ++i)
      contents.push_back(static_cast<char>('a' + i % 26));
    const base::FilePath path = files_.Append("data.txt");
    WriteFileBytes(path, contents);

    std::vector<std::string> log;
    const auto attachments = CopyIntoReport(path, c.cap, &log);
    ASSERT_EQ(attachments.count("data.txt"), 1u);
    EXPECT_EQ(attachments.at("data.txt"),
              contents.substr(0, static_cast<size_t>(c.cap)));
    if (c.cut) {
      EXPECT_THAT(log, Contains(HasSubstr("attachment " + path.value() +
                                          " cut to " + std::to_string(c.cap) +
                                          " bytes")));
    } else {
      EXPECT_THAT(log, IsEmpty());
    }
  }
}

// Only a regular file reached without a symbolic link is copied. A FIFO
// without a writer would block a plain open for ever; it must be refused at
// once (this test would hang otherwise).
TEST_F(ReportAttachmentsTest, RefusesWhatIsNotARegularFile) {
  const base::FilePath target = files_.Append("target.log");
  WriteFileBytes(target, "secret");
  const base::FilePath link = files_.Append("link.log");
  ASSERT_EQ(symlink(target.value().c_str(), link.value().c_str()), 0);
  const base::FilePath fifo = files_.Append("fifo");
  ASSERT_EQ(mkfifo(fifo.value().c_str(), 0600), 0);

  struct Case {
    base::FilePath path;
    const char* message;
  };
  const Case cases[] = {
      {link, " couldn't be opened, skipping"},
      {files_.Append("missing"), " couldn't be opened, skipping"},
      {fifo, " is not a regular file, skipping"},
      {files_, " is not a regular file, skipping"},
      {base::FilePath("/dev/null"), " is not a regular file, skipping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.value());
    std::vector<std::string> log;
    EXPECT_THAT(CopyIntoReport(c.path, kMaxAttachmentSize, &log), IsEmpty());
    EXPECT_THAT(log, Contains(HasSubstr("attachment " + c.path.value() +
                                        c.message)));
  }
}

// The handler's attachment list: order kept, duplicates and unknown removals
// warned about and ignored.
TEST_F(ReportAttachmentsTest, HandlerAttachmentList) {
  const std::map<std::string, std::string> annotations;
  const std::vector<base::FilePath> initial = {base::FilePath("/a"),
                                               base::FilePath("/b")};
  CrashReportExceptionHandler handler(database_.get(), nullptr, &annotations,
                                      &initial, true, false, nullptr, false,
                                      nullptr, nullptr);

  LogCapture capture;
  handler.AddAttachment(base::FilePath("/c"));
  handler.AddAttachment(base::FilePath("/a"));
  handler.RemoveAttachment(base::FilePath("/b"));
  handler.RemoveAttachment(base::FilePath("/b"));
  handler.AddAttachment(base::FilePath("/b"));
  const std::vector<std::string> log = capture.Messages();

  EXPECT_THAT(handler.attachments(),
              ElementsAre(base::FilePath("/a"), base::FilePath("/c"),
                          base::FilePath("/b")));
  EXPECT_THAT(log, Contains(HasSubstr("ignoring duplicate attachment /a")));
  EXPECT_THAT(log, Contains(HasSubstr("ignoring non-existent attachment /b")));
  // The list given at construction is the handler's own copy.
  EXPECT_THAT(initial, ElementsAre(base::FilePath("/a"), base::FilePath("/b")));
}

// A broker that stops answering in the middle of a capture fails it within
// the time-out of one answer: no report is written and the handler carries
// on. (A peer on a socket pair plays the broker: it answers the attach and
// the width, then says nothing more.)
TEST_F(ReportAttachmentsTest, BrokerThatStopsFailsTheCapture) {
  int socks[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socks), 0);
  ScopedFileHandle handler_end(socks[0]);
  const pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    handler_end.reset();
    char request[64];
    const char yes = ExceptionHandlerProtocol::kBoolTrue;
    for (int i = 0; i < 2; ++i) {
      if (recv(socks[1], request, sizeof(request), 0) <= 0 ||
          send(socks[1], &yes, 1, MSG_NOSIGNAL) != 1) {
        _exit(1);
      }
    }
    while (recv(socks[1], request, sizeof(request), 0) > 0) {
    }
    _exit(0);
  }
  close(socks[1]);

  const std::map<std::string, std::string> annotations;
  const std::vector<base::FilePath> none;
  CrashReportExceptionHandler handler(database_.get(), nullptr, &annotations,
                                      &none, true, false, nullptr, false,
                                      nullptr, nullptr);
  ExceptionHandlerProtocol::ClientInformation info;
  info.exception_information_address = 0x1000;
  ClientIdentity client;
  UUID uuid;
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(handler.HandleExceptionWithBroker(peer, client, info,
                                                 handler_end.get(), &uuid));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("no answer to a broker request within")));
  std::vector<CrashReportDatabase::Report> reports;
  EXPECT_EQ(database_->GetPendingReports(&reports),
            CrashReportDatabase::kNoError);
  EXPECT_THAT(reports, IsEmpty());

  handler_end.reset();
  EXPECT_EQ(WaitForExit(peer), 0);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
