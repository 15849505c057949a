// Copyright 2026 The Wrenfold Authors

#include "util/linux/ptrace_broker.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "base/posix/eintr_wrapper.h"
#include "util/linux/scoped_ptrace_attach.h"

namespace wrenfold {

namespace {

// Sizes of the working buffers, all in one mapping.
constexpr size_t kPathBufferOffset = 0;
constexpr size_t kDataBufferOffset = PtraceBroker::kMaxPathLength;
constexpr size_t kResponseOffset =
    kDataBufferOffset + PtraceBroker::kMaxChunkSize;
constexpr size_t kBuffersSize =
    kResponseOffset + sizeof(PtraceBroker::GetThreadInfoResponse);

// Closes a descriptor on scope exit; the broker cannot use the logging
// owners.
class QuietFd {
 public:
  explicit QuietFd(int fd) : fd_(fd) {}
  QuietFd(const QuietFd&) = delete;
  QuietFd& operator=(const QuietFd&) = delete;
  ~QuietFd() {
    if (fd_ >= 0)
      close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes the decimal digits of |value| (not negative) at |out|, which has
// room for |size| bytes including a terminator. False when it does not fit.
bool FormatDecimal(long value, char* out, size_t size) {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  if (count + 1 > size)
    return false;
  for (size_t i = 0; i < count; ++i)
    out[i] = digits[count - 1 - i];
  out[count] = '\0';
  return true;
}

bool AllDigits(const char* text, size_t length) {
  if (length == 0)
    return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
  }
  return true;
}

bool Equals(const char* text, size_t length, const char* word) {
  return strlen(word) == length && memcmp(text, word, length) == 0;
}

// Opens |relative| beneath the directory |dir_fd| without following any
// link, magic links (root, cwd, exe, fd/N) included. Where openat2 is
// missing, O_NOFOLLOW covers the last component; the names allowed have
// no links in their middle.
int OpenBeneath(int dir_fd, const char* relative, int flags) {
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags) | O_NOFOLLOW;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
  int fd;
  do {
    fd = static_cast<int>(
        syscall(SYS_openat2, dir_fd, relative, &how, sizeof(how)));
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != ENOSYS)
    return fd;
  do {
    fd = openat(dir_fd, relative, flags | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// The threads attached so far, in one page that the broker maps itself: a
// slot per attach request, so that at most a page's worth of requests are
// served.
class PtraceBroker::AttachmentsArray {
 public:
  AttachmentsArray() : mapping_(/*can_log=*/false), count_(0), capacity_(0) {}
  AttachmentsArray(const AttachmentsArray&) = delete;
  AttachmentsArray& operator=(const AttachmentsArray&) = delete;

  ~AttachmentsArray() {
    for (size_t index = 0; index < count_; ++index)
      PtraceDetach(Slots()[index], false);
  }

  bool Initialize() {
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0 ||
        !mapping_.ResetMmap(nullptr, static_cast<size_t>(page_size),
                            PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
      return false;
    }
    capacity_ = static_cast<size_t>(page_size) / sizeof(pid_t);
    return true;
  }

  // Uses up the next slot and, when |allowed|, attaches to |tid| in it.
  // False (errno set) when the page is full, |tid| is not allowed or the
  // attach failed.
  bool Attach(pid_t tid, bool allowed) {
    if (count_ >= capacity_) {
      errno = ENOSPC;
      return false;
    }
    pid_t* const slot = &Slots()[count_++];
    *slot = -1;
    if (!allowed) {
      errno = EPERM;
      return false;
    }
    if (!PtraceAttach(tid, false))
      return false;
    *slot = tid;
    return true;
  }

 private:
  pid_t* Slots() { return mapping_.addr_as<pid_t*>(); }

  ScopedMmap mapping_;
  size_t count_;
  size_t capacity_;
};

PtraceBroker::PtraceBroker(int sock, pid_t pid, bool is_64_bit)
    : file_root_buffer_(),
      ptracer_(is_64_bit, /*can_log=*/false),
      file_root_(file_root_buffer_),
      memory_file_(-1),
      sock_(sock),
      memory_pid_(pid),
      pid_(pid),
      tried_opening_mem_file_(false),
      root_directory_(-1),
      buffers_(/*can_log=*/false) {
  static constexpr char kProc[] = "/proc/";
  memcpy(file_root_buffer_, kProc, sizeof(kProc));
  if (pid >= 0) {
    char* const digits = file_root_buffer_ + strlen(kProc);
    const size_t room = sizeof(file_root_buffer_) - strlen(kProc) - 1;
    if (FormatDecimal(pid, digits, room)) {
      const size_t length = strlen(file_root_buffer_);
      file_root_buffer_[length] = '/';
      file_root_buffer_[length + 1] = '\0';
    }
  }
}

PtraceBroker::~PtraceBroker() {
  if (memory_file_ >= 0)
    close(memory_file_);
  if (root_directory_ >= 0)
    close(root_directory_);
}

void PtraceBroker::SetFileRoot(const char* new_root) {
  file_root_ = new_root;
  if (root_directory_ >= 0) {
    close(root_directory_);
    root_directory_ = -1;
  }
  memory_pid_ = -1;
}

int PtraceBroker::Run() {
  AttachmentsArray attachments;
  if (!attachments.Initialize() ||
      !buffers_.ResetMmap(nullptr, kBuffersSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    return ENOMEM;
  }
  // The attachments are released when |attachments| goes, whatever the
  // outcome.
  return RunRequestLoop(&attachments);
}

int PtraceBroker::RunRequestLoop(AttachmentsArray* attachments) {
  while (true) {
    // One request per packet: a packet of another size is not a request.
    Request request;
    const ssize_t size =
        HANDLE_EINTR(recv(sock_, &request, sizeof(request), MSG_TRUNC));
    if (size < 0)
      return errno;
    if (size == 0)
      return EPIPE;  // the handler went away
    if (static_cast<size_t>(size) != sizeof(request) ||
        request.version != Request::kVersion) {
      return EINVAL;
    }

    int result;
    switch (request.type) {
      case Request::kTypeAttach:
        result = HandleAttach(request, attachments);
        break;

      case Request::kTypeIs64Bit: {
        const ExceptionHandlerProtocol::Bool is_64_bit =
            ptracer_.Is64Bit() ? ExceptionHandlerProtocol::kBoolTrue
                               : ExceptionHandlerProtocol::kBoolFalse;
        result = Write(&is_64_bit, sizeof(is_64_bit));
        break;
      }

      case Request::kTypeGetThreadInfo:
        result = HandleGetThreadInfo(request);
        break;

      case Request::kTypeReadMemory:
        result = SendMemory(request.tid, request.iov.base, request.iov.size);
        break;

      case Request::kTypeReadFile:
      case Request::kTypeListDirectory: {
        const bool directory = request.type == Request::kTypeListDirectory;
        int fd = -1;
        result = HandleOpen(request, directory, &fd);
        QuietFd file(fd);
        if (result == 0 && file.get() >= 0)
          result = SendFileContents(file.get(), directory);
        break;
      }

      case Request::kTypeExit:
        return 0;

      default:
        return EINVAL;
    }
    if (result != 0)
      return result;
  }
}

int PtraceBroker::HandleAttach(const Request& request,
                               AttachmentsArray* attachments) {
  // A refused thread still uses up its slot: the number of requests, not
  // of attachments, is bounded.
  const bool attached =
      attachments->Attach(request.tid, IsThreadOfProcess(request.tid));
  const int32_t attach_errno = errno;
  const ExceptionHandlerProtocol::Bool answer =
      attached ? ExceptionHandlerProtocol::kBoolTrue
               : ExceptionHandlerProtocol::kBoolFalse;
  int result = Write(&answer, sizeof(answer));
  if (result == 0 && !attached)
    result = Write(&attach_errno, sizeof(attach_errno));
  return result;
}

int PtraceBroker::HandleGetThreadInfo(const Request& request) {
  // Built in the mapped buffer: the answer is too large for the small stack
  // this may run on.
  char* const response = buffers_.addr_as<char*>() + kResponseOffset;
  ThreadInfo* const info = new (response) ThreadInfo();
  const bool success = ptracer_.GetThreadInfo(request.tid, info);
  const int32_t info_errno = errno;
  response[offsetof(GetThreadInfoResponse, success)] =
      success ? ExceptionHandlerProtocol::kBoolTrue
              : ExceptionHandlerProtocol::kBoolFalse;
  int result = Write(response, sizeof(GetThreadInfoResponse));
  if (result == 0 && !success)
    result = Write(&info_errno, sizeof(info_errno));
  return result;
}

int PtraceBroker::HandleOpen(const Request& request, bool directory, int* fd) {
  const int32_t open_result =
      OpenPath(static_cast<size_t>(std::min<uint64_t>(
                   request.path.path_length, kMaxPathLength)),
               directory, fd);
  if (open_result == kOpenResultTooLong &&
      request.path.path_length >= kMaxPathLength) {
    // The path has been sent as the next packet all the same: drop exactly
    // that packet, so that the packet after it is read as a request.
    char byte;
    if (HANDLE_EINTR(recv(sock_, &byte, sizeof(byte), MSG_TRUNC)) < 0)
      return errno;
  }
  return Write(&open_result, sizeof(open_result));
}

int32_t PtraceBroker::OpenPath(size_t length, bool directory, int* fd) {
  *fd = -1;
  if (length >= kMaxPathLength)
    return kOpenResultTooLong;

  char* const path = buffers_.addr_as<char*>() + kPathBufferOffset;
  // The path is one packet of exactly |length| bytes.
  ssize_t size = HANDLE_EINTR(recv(sock_, path, length, MSG_TRUNC));
  if (size < 0)
    return errno > 0 ? errno : EIO;
  if (static_cast<size_t>(size) != length)
    return kOpenResultAccessDenied;
  path[length] = '\0';

  const size_t root_length = strlen(file_root_);
  if (length < root_length || memcmp(path, file_root_, root_length) != 0 ||
      memchr(path, '\0', length) != nullptr ||
      !PathAllowed(path + root_length, length - root_length)) {
    return kOpenResultAccessDenied;
  }

  const int root = RootDirectory();
  if (root < 0)
    return errno;
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NOCTTY | (directory ? O_DIRECTORY : 0);
  *fd = OpenBeneath(root, path + root_length, flags);
  if (*fd < 0)
    return errno;
  return kOpenResultSuccess;
}

bool PtraceBroker::PathAllowed(const char* relative, size_t length) const {
  // Plain names only: no empty, "." or ".." component can walk out of, or
  // around in, the root.
  const char* components[4];
  size_t lengths[4];
  size_t count = 0;
  size_t start = 0;
  for (size_t at = 0; at <= length; ++at) {
    if (at < length && relative[at] != '/')
      continue;
    const size_t component_length = at - start;
    if (component_length == 0 ||
        Equals(relative + start, component_length, ".") ||
        Equals(relative + start, component_length, "..")) {
      return false;
    }
    if (count == 4)
      return false;
    components[count] = relative + start;
    lengths[count] = component_length;
    ++count;
    start = at + 1;
  }
  // Only a broker of one process (whose memory alone it serves) is limited
  // to the files of that process that the handler reads.
  if (memory_pid_ < 0)
    return true;
  if (count == 1) {
    for (const char* name :
         {"maps", "auxv", "stat", "status", "cmdline", "mem", "task"}) {
      if (Equals(components[0], lengths[0], name))
        return true;
    }
    return false;
  }
  return count == 3 && Equals(components[0], lengths[0], "task") &&
         AllDigits(components[1], lengths[1]) &&
         (Equals(components[2], lengths[2], "comm") ||
          Equals(components[2], lengths[2], "stat"));
}

bool PtraceBroker::IsThreadOfProcess(pid_t tid) {
  if (tid <= 0)
    return false;
  if (pid_ < 0)
    return true;
  // The kernel finds "task/<tid>" only for a thread of this process.
  char relative[32] = "task/";
  if (!FormatDecimal(tid, relative + 5, sizeof(relative) - 5))
    return false;
  const int root = RootDirectory();
  if (root < 0)
    return false;
  // (openat2 refuses O_PATH with other flags than these.)
  QuietFd task(OpenBeneath(root, relative, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return task.get() >= 0;
}

int PtraceBroker::RootDirectory() {
  if (root_directory_ < 0) {
    root_directory_ = HANDLE_EINTR(
        open(file_root_, O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  }
  return root_directory_;
}

int PtraceBroker::SendFileContents(int fd, bool directory) {
  char* const buffer = buffers_.addr_as<char*>() + kDataBufferOffset;
  while (true) {
    ssize_t count;
    if (directory) {
      count = syscall(SYS_getdents64, fd, buffer, kMaxChunkSize);
    } else {
      count = HANDLE_EINTR(read(fd, buffer, kMaxChunkSize));
    }
    if (count < 0)
      return WriteError(errno);
    const int32_t chunk = static_cast<int32_t>(count);
    int result = Write(&chunk, sizeof(chunk));
    if (result != 0 || count == 0)
      return result;
    result = Write(buffer, static_cast<size_t>(count));
    if (result != 0)
      return result;
  }
}

int PtraceBroker::SendMemory(pid_t pid, uint64_t address, uint64_t size) {
  if (memory_pid_ >= 0 && pid != memory_pid_)
    return WriteError(kReadErrorAccessDenied);

  if (!tried_opening_mem_file_) {
    tried_opening_mem_file_ = true;
    const size_t root_length = strlen(file_root_);
    char* const path = buffers_.addr_as<char*>() + kPathBufferOffset;
    if (root_length + 4 < kMaxPathLength) {
      memcpy(path, file_root_, root_length);
      memcpy(path + root_length, "mem", 4);
      memory_file_ = HANDLE_EINTR(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    }
  }

  char* const buffer = buffers_.addr_as<char*>() + kDataBufferOffset;
  uint64_t sent = 0;
  while (sent < size) {
    const size_t piece =
        static_cast<size_t>(std::min<uint64_t>(size - sent, kMaxChunkSize));
    ssize_t count;
    if (memory_file_ >= 0) {
      count = HANDLE_EINTR(pread64(memory_file_, buffer, piece,
                                   static_cast<off64_t>(address + sent)));
    } else {
      count = ptracer_.ReadUpTo(pid, address + sent, piece, buffer);
    }
    if (count < 0) {
      // Bytes already sent stand, as a short read does: the stream ends
      // there. Only a read that got nothing is an error.
      if (sent > 0)
        count = 0;
      else
        return WriteError(errno);
    }
    const int32_t chunk = static_cast<int32_t>(count);
    int result = Write(&chunk, sizeof(chunk));
    if (result != 0 || count == 0)
      return result;
    result = Write(buffer, static_cast<size_t>(count));
    if (result != 0)
      return result;
    sent += static_cast<uint64_t>(count);
    if (static_cast<size_t>(count) < piece) {
      // A short read ran into an unreadable page.
      const int32_t end = 0;
      return Write(&end, sizeof(end));
    }
  }
  return 0;
}

int PtraceBroker::Write(const void* data, size_t size) {
  const ssize_t written =
      HANDLE_EINTR(send(sock_, data, size, MSG_NOSIGNAL));
  if (written < 0)
    return errno;
  return static_cast<size_t>(written) == size ? 0 : EIO;
}

int PtraceBroker::WriteError(int32_t error) {
  const int32_t failed = -1;
  int result = Write(&failed, sizeof(failed));
  if (result == 0)
    result = Write(&error, sizeof(error));
  return result;
}

}  // namespace wrenfold
