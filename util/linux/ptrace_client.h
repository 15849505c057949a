// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_PTRACE_CLIENT_H_
#define WRENFOLD_UTIL_LINUX_PTRACE_CLIENT_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "util/linux/ptrace_broker.h"
#include "util/linux/ptrace_connection.h"
#include "util/process/process_memory_linux.h"

namespace wrenfold {

// The connection to a process through its PtraceBroker, on the handler's
// side of the broker's socket.
//
// Every answer comes from the crashed client's own copy, so it is read
// through one door (ReceivePacket): one packet of the size expected, within
// kAnswerTimeoutMs. Chunk counts above PtraceBroker::kMaxChunkSize are
// refused, a file is read up to kMaxFileSize and a directory listing up to
// kMaxListingSize. A reported error fails only its operation, as it keeps
// the stream in step; anything else that goes wrong (a time-out, a packet
// of the wrong size, a count out of bounds, a closed socket) leaves the
// stream out of step, so the connection is broken from then on and every
// later operation fails at once, without waiting and without a line.
class PtraceClient final : public PtraceConnection {
 public:
  // How long one answer may take: as long as a client waits for the
  // handler.
  static constexpr int kAnswerTimeoutMs = 5000;
  static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;
  static constexpr size_t kMaxListingSize = 1024 * 1024;

  PtraceClient();
  PtraceClient(const PtraceClient&) = delete;
  PtraceClient& operator=(const PtraceClient&) = delete;

  // Tells an initialized broker to detach and end.
  ~PtraceClient() override;

  // Has the broker on |sock| (not owned) attach to |pid| and learns its
  // width.
  bool Initialize(int sock, pid_t pid);

  // Whether the stream has gone out of step (see above).
  bool broken() const { return broken_; }

  pid_t GetProcessID() override;
  bool Attach(pid_t tid) override;
  bool Is64Bit() override;
  bool GetThreadInfo(pid_t tid, ThreadInfo* info) override;
  bool ReadFileContents(const base::FilePath& path,
                        std::string* contents) override;
  ProcessMemoryLinux* Memory() override;
  bool Threads(std::vector<pid_t>* threads) override;
  ssize_t ReadUpTo(VMAddress address, size_t size, void* buffer) override;

 private:
  // Sends one request (and, for a path request, the path as the packet
  // after it).
  bool SendRequest(const PtraceBroker::Request& request);
  bool SendPacket(const void* data, size_t size);

  // Receives exactly one packet of |size| bytes.
  bool ReceivePacket(void* data, size_t size);

  // Memory reads of up to a page are served from a few whole pages read
  // through the broker: a snapshot makes many small reads close together,
  // each of which would otherwise be a round trip, and the process is
  // stopped, so its pages do not change. A read within one page reads that
  // page whole on a miss, with the few after it that read whole; a read
  // across two pages is served only when both
  // are cached, and otherwise asked for as it is (one round trip either
  // way). A page that does not read whole is not cached: the read is then
  // made as asked, so that it fails or comes up short as it would.
  static constexpr size_t kCachedPageSize = 4096;
  static constexpr size_t kCachedPages = 32;
  static constexpr size_t kReadAheadPages = 4;
  size_t ReadFromCache(VMAddress address, size_t size, void* buffer);
  const char* CachedPage(VMAddress page_address, bool read_in);

  // One memory request; with |log_errors| false, an error reported by the
  // broker is not logged.
  ssize_t ReadFromBroker(VMAddress address,
                         size_t size,
                         void* buffer,
                         bool log_errors = true);

  // Sends a path request and reads the open result; false after a line.
  bool OpenPath(PtraceBroker::Request::Type type, const std::string& path);

  // Collects a data stream of at most |limit| bytes into |contents|. A
  // reported error is logged with |operation|; |*error_read| tells whether
  // it was read and valid.
  bool ReceiveStream(const char* operation,
                     size_t limit,
                     std::string* contents,
                     bool* error_read);

  // Reads the error that follows a -1 count and logs it with |operation|.
  // True when it could be read and was valid.
  bool ReceiveAndLogReadError(const char* operation);

  // Reads the errno that follows a failed attach or register fetch and logs
  // it with |operation|.
  void ReceiveAndLogErrno(const char* operation);

  std::unique_ptr<ProcessMemoryLinux> memory_;
  int sock_;
  pid_t pid_;
  bool is_64_bit_;
  bool initialized_;
  bool broken_;
  // When the answer to the request in progress is due (CLOCK_MONOTONIC).
  int64_t deadline_ms_;
  std::unique_ptr<char[]> cache_;  // page i at i * kCachedPageSize
  std::unique_ptr<char[]> read_ahead_;  // kReadAheadPages pages
  std::array<VMAddress, kCachedPages> cached_addresses_;
  std::array<bool, kCachedPages> cached_valid_;
  size_t next_victim_;
};

// Appends to |tids| the thread IDs named by the 64-bit directory records in
// |data| (as getdents64 gives them), skipping "." and "..". A record
// shorter than its header or longer than what is left ("short dirent"), or
// with an unterminated name ("format error"), ends the parse and returns
// false; a name that is not a number is skipped after "format error".
bool ReadDentsAsThreadIDs(const char* data,
                          size_t size,
                          std::vector<pid_t>* tids);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_PTRACE_CLIENT_H_
