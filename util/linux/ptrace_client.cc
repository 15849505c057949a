// Copyright 2026 The Wrenfold Authors

#include "util/linux/ptrace_client.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "util/linux/socket.h"

namespace wrenfold {

namespace {

using Request = PtraceBroker::Request;
using Bool = ExceptionHandlerProtocol::Bool;

// A request of this version, with its other fields zero.
Request MakeRequest(Request::Type type, pid_t tid) {
  Request request = {};
  request.version = Request::kVersion;
  request.type = type;
  request.tid = tid;
  return request;
}

// The header of a 64-bit directory record: inode (8), offset (8), record
// length (2), type (1); the name follows.
constexpr size_t kDirentHeaderSize = 19;
constexpr size_t kDirentLengthOffset = 16;

// Milliseconds on the monotonic clock, so a change of wall-clock time cannot move a deadline;
// tv_sec 12 and tv_nsec 345678901 give 12345.
int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool ReadDentsAsThreadIDs(const char* data,
                          size_t size,
                          std::vector<pid_t>* tids) {
  size_t at = 0;
  // The parse never passes |size|, since each record is checked to fit in what is left; a tail of
  // 19 bytes or fewer is left unparsed and the call still returns true.
  while (size - at > kDirentHeaderSize) {
    uint16_t record_length;
    // Copied out rather than read through a cast, because records in the buffer need not be
    // aligned for a uint16_t.
    memcpy(&record_length, data + at + kDirentLengthOffset,
           sizeof(record_length));
    // A record that cannot hold its own header would never move the parse
    // on.
    if (record_length < kDirentHeaderSize || record_length > size - at) {
      LOG(ERROR) << "short dirent";
      return false;
    }
    const char* const name = data + at + kDirentHeaderSize;
    // Never negative, since record_length is at least the header size; a record of exactly 19
    // bytes leaves no room, so memchr finds no terminator and the parse fails.
    const size_t name_room = record_length - kDirentHeaderSize;
    const void* const end = memchr(name, '\0', name_room);
    if (!end) {
      LOG(ERROR) << "format error";
      return false;
    }
    // Advanced before the checks below, so that a skipped "." or ".." entry or a non-numeric name
    // still moves on to the next record.
    at += record_length;
    const std::string entry(name, static_cast<const char*>(end) - name);
    if (entry == "." || entry == "..")
      continue;
    int tid;
    if (!base::StringToInt(entry, &tid)) {
      LOG(ERROR) << "format error";
      continue;
    }
    tids->push_back(tid);
  }
  return true;
}

PtraceClient::PtraceClient()
    : memory_(),
      sock_(-1),
      pid_(-1),
      is_64_bit_(false),
      initialized_(false),
      broken_(false),
      deadline_ms_(0),
      cache_(),
      read_ahead_(),
      cached_addresses_(),
      cached_valid_(),
      next_victim_(0) {}

PtraceClient::~PtraceClient() {
  // The memory reader, which was built with this connection, is released before the broker is told
  // to exit.
  memory_.reset();
  // No exit request goes out unless Initialize got through both the attach and the width answer.
  if (!initialized_)
    return;
  const Request request = MakeRequest(Request::kTypeExit, pid_);
  // Not waited for: a broker that has stopped reading must not hold the
  // handler here either.
  const int result =
      UnixCredentialSocket::SendMsgNoWait(sock_, &request, sizeof(request));
  // The exit is sent even over a broken stream; only the log line is left out, since the breakage
  // was already logged.
  if (result != 0 && !broken_) {
    errno = result;
    PLOG(ERROR) << "sendmsg";
  }
}

bool PtraceClient::Initialize(int sock, pid_t pid) {
  sock_ = sock;
  pid_ = pid;
  if (!Attach(pid))
    return false;

  const Request request = MakeRequest(Request::kTypeIs64Bit, pid);
  Bool is_64_bit;
  if (!SendRequest(request) || !ReceivePacket(&is_64_bit, sizeof(is_64_bit)))
    return false;
  // Any answer other than kBoolTrue counts as 32-bit; unlike Attach, no other value is refused
  // here.
  is_64_bit_ = is_64_bit == ExceptionHandlerProtocol::kBoolTrue;
  initialized_ = true;
  return true;
}

pid_t PtraceClient::GetProcessID() {
  return pid_;
}

bool PtraceClient::Attach(pid_t tid) {
  const Request request = MakeRequest(Request::kTypeAttach, tid);
  Bool attached;
  if (!SendRequest(request) || !ReceivePacket(&attached, sizeof(attached)))
    return false;
  if (attached == ExceptionHandlerProtocol::kBoolTrue)
    return true;
  // A value that is neither true nor false leaves it unknown whether an errno packet follows, so
  // the stream is taken as out of step.
  if (attached != ExceptionHandlerProtocol::kBoolFalse) {
    LOG(ERROR) << "PtraceBroker Attach: invalid answer "
               << static_cast<int>(attached);
    broken_ = true;
    return false;
  }
  // A false answer is followed by an errno packet, which must be read to keep the stream in step.
  ReceiveAndLogErrno("PtraceBroker Attach");
  return false;
}

bool PtraceClient::Is64Bit() {
  return is_64_bit_;
}

bool PtraceClient::GetThreadInfo(pid_t tid, ThreadInfo* info) {
  const Request request = MakeRequest(Request::kTypeGetThreadInfo, tid);
  PtraceBroker::GetThreadInfoResponse response;
  if (!SendRequest(request) || !ReceivePacket(&response, sizeof(response)))
    return false;
  // Any value other than kBoolTrue is treated as failure and is expected to be followed by an
  // errno packet.
  if (response.success == ExceptionHandlerProtocol::kBoolTrue) {
    memcpy(info, &response.info, sizeof(*info));
    return true;
  }
  ReceiveAndLogErrno("PtraceBroker GetThreadInfo");
  return false;
}

bool PtraceClient::ReadFileContents(const base::FilePath& path,
                                    std::string* contents) {
  if (!OpenPath(Request::kTypeReadFile, path.value()))
    return false;
  std::string local;
  bool error_read;
  // Received into a local string, so |contents| is left untouched when the open or the stream
  // fails.
  if (!ReceiveStream("ReadFileContents", kMaxFileSize, &local, &error_read))
    return false;
  *contents = std::move(local);
  return true;
}

ProcessMemoryLinux* PtraceClient::Memory() {
  if (!memory_)
    memory_ = std::make_unique<ProcessMemoryLinux>(this);
  return memory_.get();
}

bool PtraceClient::Threads(std::vector<pid_t>* threads) {
  // Set first, so that every failure path below still leaves the main thread in |threads|.
  threads->assign(1, pid_);
  char path[32];
  // "/proc/" plus up to 10 digits plus "/task" is at most 21 characters, which fits in 32 with the
  // terminator.
  snprintf(path, sizeof(path), "/proc/%d/task", pid_);
  if (!OpenPath(Request::kTypeListDirectory, path))
    return false;
  std::string listing;
  bool error_read = false;
  if (!ReceiveStream("Threads", kMaxListingSize, &listing, &error_read))
    return error_read;
  std::vector<pid_t> tids;
  if (!ReadDentsAsThreadIDs(listing.data(), listing.size(), &tids))
    return false;
  *threads = std::move(tids);
  return true;
}

ssize_t PtraceClient::ReadUpTo(VMAddress address, size_t size, void* buffer) {
  if (size == 0)
    return 0;
  // Reads larger than a page go straight to the broker, and a cache result of 0 means a miss, so
  // those reads fall back to the broker too.
  if (size <= kCachedPageSize) {
    const size_t count = ReadFromCache(address, size, buffer);
    if (count > 0)
      return static_cast<ssize_t>(count);
  }
  return ReadFromBroker(address, size, buffer);
}

size_t PtraceClient::ReadFromCache(VMAddress address,
                                   size_t size,
                                   void* buffer) {
  const VMAddress last_byte = address + (size - 1);
  // Guards against wrapping: an address one below the top of the range with size 4 would give a
  // last byte below |address|.
  if (last_byte < address)
    return 0;
  // kCachedPageSize is a power of two, so masking rounds down to the page start. For address
  // 0x1ffe and size 4, the last byte is 0x2001, the pages are 0x1000 and 0x2000, and the offset is
  // 0xffe; two bytes come from each page.
  const VMAddress first_page = address & ~VMAddress{kCachedPageSize - 1};
  const VMAddress last_page = last_byte & ~VMAddress{kCachedPageSize - 1};
  const size_t offset = static_cast<size_t>(address - first_page);
  if (last_page != first_page) {
    // Across two pages only when both are at hand: otherwise one request
    // for just these bytes is the cheaper round trip.
    const char* const first = CachedPage(first_page, false);
    const char* const last = first ? CachedPage(last_page, false) : nullptr;
    if (!last)
      return 0;
    const size_t first_part = kCachedPageSize - offset;
    memcpy(buffer, first + offset, first_part);
    memcpy(static_cast<char*>(buffer) + first_part, last, size - first_part);
    return size;
  }
  const char* const page = CachedPage(first_page, true);
  if (!page)
    return 0;
  memcpy(buffer, page + offset, size);
  return size;
}

const char* PtraceClient::CachedPage(VMAddress page_address, bool read_in) {
  // A linear search over all 32 slots; a slot counts only once it has been filled.
  for (size_t slot = 0; slot < kCachedPages; ++slot) {
    if (cached_valid_[slot] && cached_addresses_[slot] == page_address)
      return cache_.get() + slot * kCachedPageSize;
  }
  // With |read_in| false this is only a lookup, which the two-page case and the read-ahead loop
  // rely on.
  if (!read_in || broken_)
    return nullptr;
  if (!cache_) {
    cache_ = std::make_unique<char[]>(kCachedPages * kCachedPageSize);
    read_ahead_ = std::make_unique<char[]>(kReadAheadPages * kCachedPageSize);
  }
  // The pages after it come along in the same answer: what a snapshot reads
  // next (program headers, notes, dynamic arrays, the rest of a stack) is
  // mostly close by. Silent: a first page that does not read whole is read
  // again as asked, and that read reports what went wrong.
  const ssize_t count =
      ReadFromBroker(page_address, kReadAheadPages * kCachedPageSize,
                     read_ahead_.get(), false);
  // Less than one whole page means nothing is cached; ReadFromCache then returns 0, and ReadUpTo
  // asks for exactly the bytes wanted.
  if (count < static_cast<ssize_t>(kCachedPageSize))
    return nullptr;
  const char* first = nullptr;
  // Only whole pages are stored. For example, 10000 bytes read back give two pages, and the
  // trailing 1808 bytes are dropped.
  for (size_t index = 0;
       index < static_cast<size_t>(count) / kCachedPageSize; ++index) {
    const VMAddress address = page_address + index * kCachedPageSize;
    // Later pages that are already cached are skipped, so no page ever sits in two slots; the
    // first page is known to be absent from the lookup above.
    if (index > 0 && CachedPage(address, false))
      continue;
    // Slots are replaced in turn, regardless of use. With 32 slots and at most 4 pages per fill,
    // the first page's slot is not reused within the same call.
    const size_t slot = next_victim_;
    next_victim_ = (next_victim_ + 1) % kCachedPages;
    char* const data = cache_.get() + slot * kCachedPageSize;
    memcpy(data, read_ahead_.get() + index * kCachedPageSize, kCachedPageSize);
    cached_addresses_[slot] = address;
    cached_valid_[slot] = true;
    if (index == 0)
      first = data;
  }
  return first;
}

ssize_t PtraceClient::ReadFromBroker(VMAddress address,
                                     size_t size,
                                     void* buffer,
                                     bool log_errors) {
  Request request = MakeRequest(Request::kTypeReadMemory, pid_);
  request.iov.base = address;
  request.iov.size = size;
  if (!SendRequest(request))
    return -1;

  char* const out = static_cast<char*>(buffer);
  size_t received = 0;
  // Each chunk is a count packet followed by that many bytes; a 0 count ends the answer early with
  // a short read, and -1 is followed by an error packet.
  while (received < size) {
    int32_t count;
    if (!ReceivePacket(&count, sizeof(count)))
      return -1;
    if (count == 0)
      break;
    if (count == -1) {
      if (log_errors) {
        ReceiveAndLogReadError("PtraceBroker ReadMemory");
      } else {
        int32_t error;
        // The error is still read so that the stream stays in step; its value is not used.
        ReceivePacket(&error, sizeof(error));
      }
      return -1;
    }
    if (count < 0 || static_cast<size_t>(count) > size - received ||
        static_cast<size_t>(count) > PtraceBroker::kMaxChunkSize) {
      LOG(ERROR) << "invalid size " << count;
      broken_ = true;
      return -1;
    }
    if (!ReceivePacket(out + received, static_cast<size_t>(count)))
      return -1;
    received += static_cast<size_t>(count);
  }
  // Can be less than |size| when the broker ended with a 0 count.
  return static_cast<ssize_t>(received);
}

bool PtraceClient::OpenPath(Request::Type type, const std::string& path) {
  Request request = MakeRequest(type, pid_);
  // The request carries only the length; the path bytes follow as the next packet.
  request.path.path_length = path.size();
  int32_t result;
  if (!SendRequest(request) || !SendPacket(path.data(), path.size()) ||
      !ReceivePacket(&result, sizeof(result))) {
    return false;
  }
  switch (result) {
    case PtraceBroker::kOpenResultSuccess:
      return true;
    case PtraceBroker::kOpenResultTooLong:
      LOG(ERROR) << "Broker Open: path too long";
      return false;
    case PtraceBroker::kOpenResultAccessDenied:
      LOG(ERROR) << "Broker Open: access denied";
      return false;
  }
  // Besides the named codes, a positive result is an errno value.
  if (result > 0) {
    errno = result;
    PLOG(ERROR) << "Broker Open";
    return false;
  }
  // Whether a stream follows is anyone's guess.
  LOG(ERROR) << "Broker Open: invalid result " << result;
  broken_ = true;
  return false;
}

bool PtraceClient::ReceiveStream(const char* operation,
                                 size_t limit,
                                 std::string* contents,
                                 bool* error_read) {
  *error_read = false;
  contents->clear();
  while (true) {
    int32_t count;
    if (!ReceivePacket(&count, sizeof(count)))
      return false;
    if (count == 0)
      return true;
    if (count == -1) {
      *error_read = ReceiveAndLogReadError(operation);
      return false;
    }
    if (count < 0 || static_cast<size_t>(count) > PtraceBroker::kMaxChunkSize) {
      LOG(ERROR) << "invalid size " << count;
      broken_ = true;
      return false;
    }
    // This cannot wrap, because |contents| never grows past |limit|. With a limit of 1048576 and
    // 1048000 bytes held, a count of 1000 is refused.
    if (static_cast<size_t>(count) > limit - contents->size()) {
      LOG(ERROR) << operation << ": more than " << limit << " bytes";
      broken_ = true;
      return false;
    }
    const size_t at = contents->size();
    // Grown before receiving, so a failed receive leaves a tail that was never filled, on a stream
    // that is then broken.
    contents->resize(at + static_cast<size_t>(count));
    if (!ReceivePacket(contents->data() + at, static_cast<size_t>(count)))
      return false;
  }
}

bool PtraceClient::ReceiveAndLogReadError(const char* operation) {
  int32_t error;
  if (!ReceivePacket(&error, sizeof(error)))
    return false;
  // Access denied is checked before the sign test, so its code is recognized whatever its value.
  if (error == PtraceBroker::kReadErrorAccessDenied) {
    LOG(ERROR) << operation << " access denied";
    return true;
  }
  // An invalid error value is logged and reported as false, but the connection is not marked
  // broken here.
  if (error <= 0) {
    LOG(ERROR) << operation << " invalid error " << error;
    return false;
  }
  errno = error;
  PLOG(ERROR) << operation;
  return true;
}

void PtraceClient::ReceiveAndLogErrno(const char* operation) {
  ExceptionHandlerProtocol::Errno error;
  if (!ReceivePacket(&error, sizeof(error)))
    return;
  if (error <= 0) {
    LOG(ERROR) << operation << " invalid error " << error;
    return;
  }
  errno = error;
  PLOG(ERROR) << operation;
}

bool PtraceClient::SendRequest(const Request& request) {
  if (broken_)
    return false;
  // One deadline per request: every packet of its answer, including a streamed file, must arrive
  // before it.
  deadline_ms_ = NowMs() + kAnswerTimeoutMs;
  return SendPacket(&request, sizeof(request));
}

bool PtraceClient::SendPacket(const void* data, size_t size) {
  if (broken_)
    return false;
  const int result = UnixCredentialSocket::SendMsgWithTimeout(
      sock_, data, size, kAnswerTimeoutMs);
  if (result != 0) {
    errno = result;
    PLOG(ERROR) << "sendmsg";
    broken_ = true;
    return false;
  }
  return true;
}

bool PtraceClient::ReceivePacket(void* data, size_t size) {
  if (broken_)
    return false;
  // The whole answer to one request is due within the time-out, so that a
  // broker that trickles an endless stream is cut off as surely as one that
  // says nothing.
  const int64_t left = deadline_ms_ - NowMs();
  if (left <= 0) {
    LOG(ERROR) << "broker answer incomplete after " << kAnswerTimeoutMs
               << " ms";
    broken_ = true;
    return false;
  }
  // The broker writes an answer's packets back to back, so most of them
  // are there already: waiting is only for the first.
  ssize_t received =
      HANDLE_EINTR(recv(sock_, data, size, MSG_TRUNC | MSG_DONTWAIT));
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    // The wait is bounded by the time left before the deadline, not by the full time-out.
    if (!UnixCredentialSocket::LoggingWaitReadable(
            sock_, static_cast<int>(left), "a broker request")) {
      broken_ = true;
      return false;
    }
    received =
        HANDLE_EINTR(recv(sock_, data, size, MSG_TRUNC | MSG_DONTWAIT));
  }
  if (received < 0) {
    PLOG(ERROR) << "recv";
    broken_ = true;
    return false;
  }
  // A zero return for a nonzero size means the peer has closed; a zero-size receive is allowed to
  // return 0.
  if (received == 0 && size != 0) {
    LOG(ERROR) << "broker closed the connection";
    broken_ = true;
    return false;
  }
  // A packet of any other length leaves the stream out of step, so the connection is marked
  // broken.
  if (static_cast<size_t>(received) != size) {
    LOG(ERROR) << "broker answer of " << received << " bytes, expected "
               << size;
    broken_ = true;
    return false;
  }
  return true;
}

}  // namespace wrenfold
