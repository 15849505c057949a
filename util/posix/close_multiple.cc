// Copyright 2026 The Wrenfold Authors

#include "util/posix/close_multiple.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "util/file/directory_reader.h"
#include "util/file/file_io.h"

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

// Closes the listed descriptors. Returns false when the listing could not be
// completed, in which case the caller falls back to closing by number.
bool CloseFromProcSelfFd(int fd, int preserve_fd) {
  DirectoryReader reader;
  if (!reader.Open(base::FilePath("/proc/self/fd")))
    return false;
  const int dir_fd = reader.DirectoryFD();
  if (dir_fd < 0)
    return false;

  base::FilePath entry;
  while (true) {
    switch (reader.NextFile(&entry)) {
      case DirectoryReader::Result::kError:
        return false;
      case DirectoryReader::Result::kNoMoreFiles:
        return true;
      case DirectoryReader::Result::kSuccess:
        break;
    }
    int entry_fd;
    if (!base::StringToInt(entry.value(), &entry_fd))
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
  ScopedFileHandle nr_open_file(
      OpenFileForRead(base::FilePath("/proc/sys/fs/nr_open")));
  if (nr_open_file.is_valid()) {
    char buffer[32];
    const FileOperationResult length =
        ReadFileUntil(nr_open_file.get(), buffer, sizeof(buffer) - 1);
    nr_open_file.reset();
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
