// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/fake_process_test_util.h"

#include "base/logging.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {

namespace {

std::string ProcPath(const std::string& leaf) {
  return "/proc/" + std::to_string(FakeLinuxProcess::kPid) + "/" + leaf;
}

}  // namespace

FakeLinuxProcess::FakeLinuxProcess(bool is_64_bit, const std::string& maps)
    : connection_(kPid, is_64_bit), reader_(), reader_initialized_(false) {
  connection_.SetFileContents(ProcPath("status"),
                              "PPid:\t1\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n"
                              "Groups:\t \n");
  connection_.SetFileContents(ProcPath("maps"), maps);
}

FakeLinuxProcess::~FakeLinuxProcess() = default;

void FakeLinuxProcess::AddThread(pid_t tid,
                                 const ThreadInfo& info,
                                 const std::string& name) {
  CHECK(!reader_initialized_);
  connection_.AddThread(tid, info);
  // The name is read from the thread's stat line; this one holds nothing
  // after it.
  connection_.SetFileContents(
      ProcPath("task/" + std::to_string(tid) + "/stat"),
      std::to_string(tid) + " (" + name + ") S 1\n");
}

ProcessReaderLinux* FakeLinuxProcess::reader() {
  if (!reader_initialized_) {
    CHECK(reader_.Initialize(&connection_));
    // Enumerated now, so the warnings about the scheduling values that the
    // made-up threads do not have stay out of the test's own log.
    LogCapture capture;
    reader_.Threads();
    capture.Messages();
    reader_initialized_ = true;
  }
  return &reader_;
}

}  // namespace test
}  // namespace wrenfold
