// Copyright 2026 The Wrenfold Authors
//
// A traced process made up in a test: its ID and width, its threads with the
// registers of each, its /proc files and its memory. For testing the code
// above PtraceConnection where no real process of that shape can run here
// (32-bit clients, processes with broken /proc files).

#ifndef WRENFOLD_UTIL_LINUX_TEST_SUPPORT_FAKE_PTRACE_CONNECTION_H_
#define WRENFOLD_UTIL_LINUX_TEST_SUPPORT_FAKE_PTRACE_CONNECTION_H_

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "util/linux/ptrace_connection.h"
#include "util/linux/thread_info.h"
#include "util/process/process_memory_linux.h"
#include "util/process/test_support/fake_process_memory.h"

namespace wrenfold {
namespace test {

class FakePtraceConnection final : public PtraceConnection {
 public:
  // A process |pid| of the given width. Its main thread |pid| counts as
  // attached, as after DirectPtraceConnection::Initialize(); add it with
  // AddThread() to give it registers.
  FakePtraceConnection(pid_t pid, bool is_64_bit);
  FakePtraceConnection(const FakePtraceConnection&) = delete;
  FakePtraceConnection& operator=(const FakePtraceConnection&) = delete;
  ~FakePtraceConnection() override;

  // Adds thread |tid| with registers |info|. Threads() lists threads in the
  // order they were added.
  void AddThread(pid_t tid, const ThreadInfo& info);

  // Makes |path| readable with |contents|. Other paths fail to read.
  void SetFileContents(const std::string& path, std::string contents);

  // Writes this process's /proc/<pid>/auxv from (type, value) pairs, in the
  // process's width, followed by the AT_NULL terminator unless
  // |terminate| is false.
  void SetAuxv(const std::vector<std::pair<uint64_t, uint64_t>>& entries,
               bool terminate = true);

  // The memory behind Memory() and ReadUpTo(); add segments here.
  FakeProcessMemory* fake_memory() { return &fake_memory_; }

  // How many times |path| was read (successfully or not).
  size_t file_read_count(const std::string& path) const;

  // Threads attached so far, the main thread included.
  const std::set<pid_t>& attached() const { return attached_; }

  // PtraceConnection:
  pid_t GetProcessID() override;
  // Succeeds for a thread added with AddThread(); otherwise logs "ptrace".
  bool Attach(pid_t tid) override;
  bool Is64Bit() override;
  // Succeeds for an attached thread added with AddThread(); otherwise logs
  // "ptrace", as the real call fails on a thread that is not traced.
  bool GetThreadInfo(pid_t tid, ThreadInfo* info) override;
  // Logs "open " and the path for a file that was not set.
  bool ReadFileContents(const base::FilePath& path,
                        std::string* contents) override;
  ProcessMemoryLinux* Memory() override;
  bool Threads(std::vector<pid_t>* threads) override;
  ssize_t ReadUpTo(VMAddress address, size_t size, void* buffer) override;

 private:
  FakeProcessMemory fake_memory_;
  std::unique_ptr<ProcessMemoryLinux> memory_;  // reads |fake_memory_|
  std::vector<std::pair<pid_t, ThreadInfo>> threads_;
  std::set<pid_t> attached_;
  std::map<std::string, std::string> files_;  // path → contents
  std::map<std::string, size_t> file_read_counts_;  // path → reads
  pid_t pid_;
  bool is_64_bit_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_TEST_SUPPORT_FAKE_PTRACE_CONNECTION_H_
