// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_PTRACE_BROKER_H_
#define WRENFOLD_UTIL_LINUX_PTRACE_BROKER_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "protocol/exception_handler_protocol.h"
#include "util/linux/ptracer.h"
#include "util/linux/thread_info.h"
#include "util/posix/scoped_mmap.h"

namespace wrenfold {

// Traces a crashed process on behalf of a handler that may not trace it
// itself. The crashed client forks the broker, so the broker runs with the
// client's rights; it answers the handler's requests over the client's
// socket and serves nothing but that one process: its threads (only those
// listed in its task directory), its memory, and a fixed set of its files
// under /proc, opened beneath the process's /proc directory without
// following links.
//
// It runs in a forked copy of a process that crashed, possibly inside the
// allocator, from a signal handler: it never allocates from the heap, never
// logs, and keeps its buffers in mappings of its own rather than on the
// (alternate, small) stack.
//
// The exchange, one packet per record, strictly request by request:
//  - Request (24 bytes) from the handler; kTypeReadFile and
//    kTypeListDirectory are followed by the path (path_length bytes, no
//    terminator) as the next packet.
//  - kTypeAttach: a Bool; after kBoolFalse the errno as a 32-bit value.
//  - kTypeIs64Bit: a Bool.
//  - kTypeGetThreadInfo: a GetThreadInfoResponse; after a false |success|
//    the errno as a 32-bit value.
//  - kTypeReadFile, kTypeListDirectory: an OpenResult; after
//    kOpenResultSuccess a data stream.
//  - kTypeReadMemory: a data stream.
//  - Data stream: chunks of a signed 32-bit count followed, for a positive
//    count, by that many bytes (at most kMaxChunkSize) as the next packet. A
//    count of 0 ends the stream; -1 is followed by a 32-bit error
//    (kReadErrorAccessDenied or a positive errno) and also ends it. A memory
//    stream ends without a 0 once every requested byte has been sent.
class PtraceBroker {
 public:
  struct Request {
    enum Type : uint16_t {
      kTypeAttach = 0,
      kTypeIs64Bit = 1,
      kTypeGetThreadInfo = 2,
      kTypeReadMemory = 3,
      kTypeReadFile = 4,
      kTypeListDirectory = 5,
      kTypeExit = 6,
    };

    static constexpr uint16_t kVersion = 1;

    uint16_t version;  // kVersion
    Type type;
    pid_t tid;  // the thread or process the request is about
    union {
      struct {
        uint64_t base;  // address to read from
        uint64_t size;  // bytes to read
      } iov;
      struct {
        uint64_t path_length;  // bytes of the path packet that follows
      } path;
    };
  };

#pragma pack(push, 1)
  struct GetThreadInfoResponse {
    ThreadInfo info;
    ExceptionHandlerProtocol::Bool success;
  };
#pragma pack(pop)

  // The answer to a file or directory request.
  enum OpenResult : int32_t {
    kOpenResultSuccess = 0,
    kOpenResultTooLong = -1,
    kOpenResultAccessDenied = -2,
    // A positive value is the errno of the failed open.
  };

  // The error after a -1 count that is not an errno.
  enum ReadError : int32_t {
    kReadErrorAccessDenied = -1,
  };

  // The largest data chunk, and the limit on path lengths.
  static constexpr size_t kMaxChunkSize = 4096;
  static constexpr size_t kMaxPathLength = 4096;  // exclusive

  // Serves |pid| (its threads, memory and /proc files) over |sock|, reading
  // the process as |is_64_bit|. A negative |pid| lifts the restrictions to
  // one process (for tests, with SetFileRoot()).
  PtraceBroker(int sock, pid_t pid, bool is_64_bit);
  PtraceBroker(const PtraceBroker&) = delete;
  PtraceBroker& operator=(const PtraceBroker&) = delete;
  ~PtraceBroker();

  // Serves files beneath |new_root| (which must end in '/' and outlive this
  // object) instead of the process's /proc directory, and memory of any
  // process. For tests.
  void SetFileRoot(const char* new_root);

  // Serves requests until kTypeExit (0), a request of another version or
  // type (EINVAL), or a failed socket read or write (its errno). Every
  // thread attached on the way is detached before it returns.
  int Run();

 private:
  class AttachmentsArray;

  int RunRequestLoop(AttachmentsArray* attachments);

  // Each returns 0, or the errno that ends the broker.
  int HandleAttach(const Request& request, AttachmentsArray* attachments);
  int HandleGetThreadInfo(const Request& request);
  int HandleOpen(const Request& request, bool directory, int* fd);
  int SendFileContents(int fd, bool directory);
  int SendMemory(pid_t pid, uint64_t address, uint64_t size);

  // Reads the path packet of |length| bytes into path_buffer_ and opens it
  // as the rules allow; see HandleOpen for the result.
  int32_t OpenPath(size_t length, bool directory, int* fd);

  // Whether |relative| (beneath the file root) names a file that the
  // handler reads; every component must be a plain name.
  bool PathAllowed(const char* relative, size_t length) const;

  // Whether |tid| is a thread of the served process.
  bool IsThreadOfProcess(pid_t tid);

  // The file root, opened once (O_PATH) for every later open beneath it;
  // -1 with errno set when it cannot be opened.
  int RootDirectory();

  // One packet of |size| bytes; 0 or the errno.
  int Write(const void* data, size_t size);
  int WriteError(int32_t error);

  char file_root_buffer_[32];
  Ptracer ptracer_;
  const char* file_root_;
  int memory_file_;  // owned, -1 when not open
  int sock_;
  // The only process whose memory is served, and whose files alone are
  // limited to the names the handler reads; -1 for any process and file.
  pid_t memory_pid_;
  pid_t pid_;         // the served process, -1 for any
  bool tried_opening_mem_file_;
  int root_directory_;   // owned, -1 until RootDirectory() opens it
  // Working buffers (path, data chunk, register answer), mapped rather than
  // on the stack.
  ScopedMmap buffers_;
};

static_assert(sizeof(PtraceBroker::Request) == 24);
static_assert(offsetof(PtraceBroker::Request, type) == 2);
static_assert(offsetof(PtraceBroker::Request, tid) == 4);
static_assert(offsetof(PtraceBroker::Request, iov) == 8);
static_assert(offsetof(PtraceBroker::Request, path) == 8);
static_assert(sizeof(PtraceBroker::GetThreadInfoResponse) == 737);
static_assert(sizeof(PtraceBroker::OpenResult) == 4);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_PTRACE_BROKER_H_
