// Copyright 2026 The Wrenfold Authors
//
// A made-up traced process with a process reader over it, for the snapshot
// tests of things no real process here can show: 32-bit clients (32-bit
// programs cannot run on the test machines) and signal frames or memory
// layouts chosen byte by byte.

#ifndef WRENFOLD_SNAPSHOT_LINUX_FAKE_PROCESS_TEST_UTIL_H_
#define WRENFOLD_SNAPSHOT_LINUX_FAKE_PROCESS_TEST_UTIL_H_

#include <sys/types.h>

#include <string>

#include "snapshot/linux/process_reader_linux.h"
#include "util/linux/test_support/fake_ptrace_connection.h"

namespace wrenfold {
namespace test {

class FakeLinuxProcess {
 public:
  // Above any pid_max, so the scheduling queries, which go to the kernel,
  // never meet a real thread: threads have no priorities.
  static constexpr pid_t kPid = 0x3fff0000;

  // A process of the given width whose maps file is |maps|.
  FakeLinuxProcess(bool is_64_bit, const std::string& maps);
  FakeLinuxProcess(const FakeLinuxProcess&) = delete;
  FakeLinuxProcess& operator=(const FakeLinuxProcess&) = delete;
  ~FakeLinuxProcess();

  // Adds a thread with registers |info| and the name |name|. Call before
  // reader().
  void AddThread(pid_t tid, const ThreadInfo& info, const std::string& name);

  // The reader, initialized (with its threads enumerated) on the first
  // call. That call captures the log, so it must not come while a test
  // captures it.
  ProcessReaderLinux* reader();

  FakePtraceConnection* connection() { return &connection_; }
  FakeProcessMemory* memory() { return connection_.fake_memory(); }

 private:
  FakePtraceConnection connection_;
  ProcessReaderLinux reader_;
  bool reader_initialized_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_FAKE_PROCESS_TEST_UTIL_H_
