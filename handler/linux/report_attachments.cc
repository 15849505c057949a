// Copyright 2026 The Wrenfold Authors

#include "handler/linux/report_attachments.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/file/file_io.h"
#include "util/file/file_writer.h"

namespace wrenfold {

namespace {

// Bytes moved per read; small enough for the stack of the serving thread.
constexpr size_t kCopyChunkSize = 16 * 1024;

}  // namespace

void CopyAttachmentIntoReport(const base::FilePath& path,
                              CrashReportDatabase::NewReport* report,
                              uint64_t max_size) {
  // O_NOFOLLOW makes a symbolic link at |path| fail this open, so it is logged as "couldn't be
  // opened". O_NONBLOCK lets a FIFO with no writer open at once rather than stall; the S_ISREG
  // check below then refuses it.
  ScopedFileHandle file(HANDLE_EINTR(
      open(path.value().c_str(),
           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
  if (!file.is_valid()) {
    PLOG(ERROR) << "attachment " << path << " couldn't be opened, skipping";
    return;
  }

  struct stat st;
  // fstat on the open descriptor checks the very file that was opened, not whatever the path names
  // by then.
  if (fstat(file.get(), &st) != 0) {
    PLOG(ERROR) << "attachment " << path << " couldn't be opened, skipping";
    return;
  }
  // Directories, FIFOs and devices such as /dev/null stop here, before AddAttachment, so the
  // report gets no empty attachment for them.
  if (!S_ISREG(st.st_mode)) {
    LOG(ERROR) << "attachment " << path
               << " is not a regular file, skipping";
    return;
  }

  const base::FilePath name = path.BaseName();
  FileWriter* writer = report->AddAttachment(name.value());
  if (!writer) {
    LOG(ERROR) << "attachment " << name << " couldn't be created, skipping";
    return;
  }

  char buffer[kCopyChunkSize];
  uint64_t copied = 0;
  while (copied < max_size) {
    // Each read asks for the smaller of the buffer size and the bytes still allowed. With a cap of
    // 40000, the reads ask for 16384, 16384, then 7232.
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(sizeof(buffer), max_size - copied));
    const FileOperationResult got = ReadFile(file.get(), buffer, want);
    if (got < 0) {
      PLOG(ERROR) << "attachment " << path << " couldn't be read";
      return;
    }
    // End of file before the cap means the whole file was copied, so no warning is logged.
    if (got == 0)
      return;
    if (!writer->Write(buffer, static_cast<size_t>(got)))
      return;  // the writer has logged why
    copied += static_cast<uint64_t>(got);
  }

  // The cap is reached: anything left means the copy was cut.
  char probe;
  // The one-byte probe tells a file exactly at the cap (it reads 0, no warning) from a longer one.
  // A 17-byte file with a cap of 16 gets the warning.
  const FileOperationResult more = ReadFile(file.get(), &probe, 1);
  if (more > 0) {
    LOG(WARNING) << "attachment " << path << " cut to " << max_size
                 << " bytes";
  } else if (more < 0) {
    PLOG(ERROR) << "attachment " << path << " couldn't be read";
  }
}

}  // namespace wrenfold
