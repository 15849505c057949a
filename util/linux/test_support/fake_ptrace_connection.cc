// Copyright 2026 The Wrenfold Authors

#include "util/linux/test_support/fake_ptrace_connection.h"

#include <errno.h>
#include <string.h>

#include "base/logging.h"

namespace wrenfold {
namespace test {

namespace {

// Narrows |value| to ULong and appends its bytes in host order; with uint32_t, 0x100000001 becomes
// 1.
template <typename ULong>
void AppendWord(uint64_t value, std::string* out) {
  const ULong word = static_cast<ULong>(value);
  out->append(reinterpret_cast<const char*>(&word), sizeof(word));
}

}  // namespace

// attached_ starts as {pid}, so the main thread counts as attached, but GetThreadInfo on it still
// fails until AddThread gives it registers.
FakePtraceConnection::FakePtraceConnection(pid_t pid, bool is_64_bit)
    : fake_memory_(),
      memory_(),
      threads_(),
      attached_({pid}),
      files_(),
      file_read_counts_(),
      pid_(pid),
      is_64_bit_(is_64_bit) {}

FakePtraceConnection::~FakePtraceConnection() = default;

// Adding the same tid twice stores two entries: Threads() lists both, while Attach and
// GetThreadInfo use the first.
void FakePtraceConnection::AddThread(pid_t tid, const ThreadInfo& info) {
  threads_.emplace_back(tid, info);
}

void FakePtraceConnection::SetFileContents(const std::string& path,
                                           std::string contents) {
  // A second call for the same path replaces the earlier contents.
  files_[path] = std::move(contents);
}

void FakePtraceConnection::SetAuxv(
    const std::vector<std::pair<uint64_t, uint64_t>>& entries,
    bool terminate) {
  std::string auxv;
  // Each auxv entry is two words of the process's width, 16 bytes for 64-bit and 8 for 32-bit, so
  // two entries plus the terminator make 48 or 24 bytes.
  auto append = is_64_bit_ ? AppendWord<uint64_t> : AppendWord<uint32_t>;
  for (const auto& [type, value] : entries) {
    append(type, &auxv);
    append(value, &auxv);
  }
  if (terminate) {
    append(0, &auxv);
    append(0, &auxv);
  }
  SetFileContents("/proc/" + std::to_string(pid_) + "/auxv", std::move(auxv));
}

// find() keeps this const and adds no entry for a path never read.
size_t FakePtraceConnection::file_read_count(const std::string& path) const {
  auto it = file_read_counts_.find(path);
  return it == file_read_counts_.end() ? 0 : it->second;
}

pid_t FakePtraceConnection::GetProcessID() {
  return pid_;
}

bool FakePtraceConnection::Attach(pid_t tid) {
  for (const auto& thread : threads_) {
    if (thread.first == tid) {
      attached_.insert(tid);
      return true;
    }
  }
  // errno is set before PLOG so that the log line carries ESRCH, as a real ptrace failure would;
  // attaching an already attached thread succeeds and changes nothing.
  errno = ESRCH;
  PLOG(ERROR) << "ptrace";
  return false;
}

bool FakePtraceConnection::Is64Bit() {
  return is_64_bit_;
}

// A thread must be both attached and added; either one alone fails.
bool FakePtraceConnection::GetThreadInfo(pid_t tid, ThreadInfo* info) {
  if (attached_.count(tid)) {
    for (const auto& thread : threads_) {
      if (thread.first == tid) {
        *info = thread.second;
        return true;
      }
    }
  }
  errno = ESRCH;
  PLOG(ERROR) << "ptrace";
  return false;
}

bool FakePtraceConnection::ReadFileContents(const base::FilePath& path,
                                            std::string* contents) {
  // The count goes up before the lookup, so failed reads are counted too.
  ++file_read_counts_[path.value()];
  auto it = files_.find(path.value());
  if (it == files_.end()) {
    errno = ENOENT;
    PLOG(ERROR) << "open " << path.value();
    return false;
  }
  *contents = it->second;
  return true;
}

ProcessMemoryLinux* FakePtraceConnection::Memory() {
  // Built on first use; later calls return the same reader, which the connection owns and which
  // captures |this|, so it must not outlive the connection.
  if (!memory_) {
    // Never the mem file of a live process that happens to have this ID.
    memory_ = std::make_unique<ProcessMemoryLinux>(
        [this](VMAddress address, size_t size, void* buffer) {
          return fake_memory_.ReadUpTo(address, size, buffer);
        });
  }
  return memory_.get();
}

bool FakePtraceConnection::Threads(std::vector<pid_t>* threads) {
  // Cleared first, so the output holds only this connection's threads, in the order they were
  // added.
  threads->clear();
  for (const auto& thread : threads_)
    threads->push_back(thread.first);
  return true;
}

ssize_t FakePtraceConnection::ReadUpTo(VMAddress address,
                                       size_t size,
                                       void* buffer) {
  // Reads |fake_memory_| directly, without going through |memory_|.
  return fake_memory_.ReadUpTo(address, size, buffer);
}

}  // namespace test
}  // namespace wrenfold
