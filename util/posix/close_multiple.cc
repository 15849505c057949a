// Copyright 2026 The Wrenfold Authors

#include "util/posix/close_multiple.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"

namespace wrenfold {

namespace {

// Closes |fd|; EINTR counts as success because the descriptor is released
// either way. EBADF is logged only when |warn_ebadf|.
void CloseDescriptor(int fd, bool warn_ebadf) {
  if (IGNORE_EINTR(close(fd)) == 0)
    return;
  if (errno == EBADF && !warn_ebadf)
    return;
  PLOG(WARNING) << "close";
}

// Owns an open directory stream.
class ScopedDir {
 public:
  explicit ScopedDir(DIR* dir) : dir_(dir) {}
  ScopedDir(const ScopedDir&) = delete;
  ScopedDir& operator=(const ScopedDir&) = delete;
  ~ScopedDir() {
    if (dir_ && closedir(dir_) != 0)
      PLOG(ERROR) << "closedir";
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// Closes the listed descriptors. Returns false when the listing could not be
// completed, in which case the caller falls back to closing by number.
bool CloseFromProcSelfFd(int fd, int preserve_fd) {
  ScopedDir dir(opendir("/proc/self/fd"));
  if (!dir.get()) {
    PLOG(ERROR) << "opendir /proc/self/fd";
    return false;
  }
  const int dir_fd = dirfd(dir.get());

  while (true) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) {
        PLOG(ERROR) << "readdir /proc/self/fd";
        return false;
      }
      return true;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    int entry_fd;
    if (!base::StringToInt(entry->d_name, &entry_fd))
      return false;
    if (entry_fd >= fd && entry_fd != preserve_fd && entry_fd != dir_fd)
      CloseDescriptor(entry_fd, true);
  }
}

// The highest possible descriptor number plus one.
int DescriptorLimit() {
  int limit = std::max(static_cast<int>(sysconf(_SC_OPEN_MAX)),
                       getdtablesize());

  // The file must hold exactly one integer and a newline.
  const int nr_open_fd =
      HANDLE_EINTR(open("/proc/sys/fs/nr_open", O_RDONLY | O_CLOEXEC));
  if (nr_open_fd >= 0) {
    char buffer[32];
    const ssize_t length =
        HANDLE_EINTR(read(nr_open_fd, buffer, sizeof(buffer) - 1));
    CloseDescriptor(nr_open_fd, true);
    bool valid = false;
    int nr_open;
    if (length > 1 && buffer[length - 1] == '\n' &&
        base::StringToInt(std::string_view(buffer, length - 1), &nr_open)) {
      limit = std::max(limit, nr_open);
      valid = true;
    }
    if (!valid)
      LOG(WARNING) << "/proc/sys/fs/nr_open format error";
  }
  return limit;
}

}  // namespace

void CloseMultipleNowOrOnExec(int fd, int preserve_fd) {
  if (CloseFromProcSelfFd(fd, preserve_fd))
    return;

  const int limit = DescriptorLimit();
  for (int entry_fd = fd; entry_fd < limit; ++entry_fd) {
    if (entry_fd != preserve_fd)
      CloseDescriptor(entry_fd, false);
  }
}

}  // namespace wrenfold
