// Copyright 2026 The Wrenfold Authors

#include "database/crash_report_envelope.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "database/mpack_to_json.h"

namespace wrenfold {

namespace {

// Bytes read per call while reading an input file whole.
constexpr size_t kReadChunkSize = 64 * 1024;

// Permission bits that let group or others read or write a file.
constexpr mode_t kGroupOrOtherAccess = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

}  // namespace

ScopedFileHandle OpenEnvelopeInputFile(const base::FilePath& path,
                                       uint64_t* size) {
  ScopedFileHandle file(HANDLE_EINTR(
      open(path.value().c_str(),
           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
  // On failure the handle goes out of scope and closes the descriptor, so no caller sees a
  // half-checked file; a FIFO, directory or device opens under O_NONBLOCK without stalling and is
  // refused by the S_ISREG test below.
  if (!file.is_valid()) {
    PLOG(ERROR) << "open " << path;
    return ScopedFileHandle();
  }
  struct stat st;
  if (fstat(file.get(), &st) != 0) {
    PLOG(ERROR) << "fstat " << path;
    return ScopedFileHandle();
  }
  if (!S_ISREG(st.st_mode)) {
    LOG(ERROR) << path << " is not a regular file";
    return ScopedFileHandle();
  }
  *size = static_cast<uint64_t>(st.st_size);
  return file;
}

bool ReadEnvelopeInputFile(const base::FilePath& path,
                           uint64_t max_size,
                           std::string* contents) {
  uint64_t size;
  ScopedFileHandle file = OpenEnvelopeInputFile(path, &size);
  if (!file.is_valid())
    return false;
  if (size > max_size) {
    LOG(ERROR) << path << " is larger than " << max_size << " bytes";
    return false;
  }
  // One byte more than the size shows whether the file has grown since;
  // it is then read on, up to one byte more than |max_size|.
  std::string data(static_cast<size_t>(size) + 1, '\0');
  size_t used = 0;
  while (true) {
    if (used == data.size()) {
      if (used > max_size) {
        LOG(ERROR) << path << " is larger than " << max_size << " bytes";
        return false;
      }
      // Doubling keeps the number of resizes logarithmic, and the cap at |max_size| + 1 leaves
      // room for exactly one byte beyond the limit, enough to detect it.
      data.resize(static_cast<size_t>(
          std::min<uint64_t>(2 * data.size(), max_size + 1)));
    }
    const FileOperationResult got =
        ReadFile(file.get(), &data[used], data.size() - used);
    if (got < 0) {
      PLOG(ERROR) << "read " << path;
      return false;
    }
    if (got == 0)
      break;
    used += static_cast<size_t>(got);
  }
  // Reached when the last read filled the buffer to |max_size| + 1 and the next returned 0, so the
  // loop's own check never ran again.
  if (used > max_size) {
    LOG(ERROR) << path << " is larger than " << max_size << " bytes";
    return false;
  }
  data.resize(used);
  // |contents| is replaced only on success; every failure above leaves it as it was.
  contents->swap(data);
  return true;
}

CrashReportDatabase::Envelope::Envelope(const UUID& uuid) : uuid_(uuid) {}

CrashReportDatabase::Envelope::~Envelope() = default;

bool CrashReportDatabase::Envelope::Initialize(const base::FilePath& path) {
  // |path_| is set before any check so that later log lines in CopyFromFile can name the envelope.
  path_ = path;
  if (path.empty()) {
    LOG(ERROR) << "crash envelope: empty path";
    return false;
  }
  // Not truncated: the application's header line stays. O_NONBLOCK keeps a
  // FIFO without a reader from stalling the handler until it is refused.
  ScopedFileHandle file(HANDLE_EINTR(open(
      path.value().c_str(),
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
      0600)));
  if (!file.is_valid()) {
    PLOG(ERROR) << "open crash envelope " << path;
    return false;
  }
  struct stat st;
  if (fstat(file.get(), &st) != 0) {
    PLOG(ERROR) << "fstat crash envelope " << path;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    LOG(ERROR) << "crash envelope " << path << " is not a regular file";
    return false;
  }
  // Compared with the effective user, since that is whose permissions the handler writes with.
  if (st.st_uid != geteuid()) {
    LOG(ERROR) << "crash envelope " << path << " belongs to user "
               << st.st_uid;
    return false;
  }
  if (st.st_mode & kGroupOrOtherAccess) {
    // fchmod works on the descriptor already opened and checked, so the change lands on that file
    // even if the path is swapped afterwards.
    if (fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) {
      PLOG(ERROR) << "fchmod crash envelope " << path;
      return false;
    }
    LOG(WARNING) << "crash envelope " << path << " was mode " << std::oct
                 << (st.st_mode & 07777) << std::dec << ", made 0600";
  }
  if (LoggingSeekFile(file.get(), 0, SEEK_END) < 0)
    return false;

  // |writer_| only borrows the descriptor in |file_|, so |file_| must outlive it; Finish() resets
  // the writer before closing.
  file_ = std::move(file);
  writer_ = std::make_unique<WeakFileHandleFileWriter>(file_.get());
  // A repeated Initialize() starts again with no failure noted.
  complete_ = true;
  return true;
}

void CrashReportDatabase::Envelope::AddAttachments(
    const std::vector<base::FilePath>& attachments) {
  base::FilePath event;
  std::vector<base::FilePath> breadcrumbs;
  std::vector<base::FilePath> ordinary;
  for (const base::FilePath& attachment : attachments) {
    const std::string name = attachment.BaseName().value();
    // The exact event name is matched before the prefix test; rfind from position 0 is a
    // starts-with check.
    if (name == kEnvelopeEventName)
      event = attachment;  // the last one counts
    else if (name.rfind(kEnvelopeBreadcrumbPrefix, 0) == 0)
      breadcrumbs.push_back(attachment);
    else
      ordinary.push_back(attachment);
  }
  // Always first, so the event item precedes every attachment; with no event the breadcrumb files
  // are dropped along with it.
  AddEvent(event, breadcrumbs);
  for (const base::FilePath& attachment : ordinary)
    AddAttachment(attachment);
}

void CrashReportDatabase::Envelope::AddEvent(
    const base::FilePath& event,
    const std::vector<base::FilePath>& breadcrumbs) {
  if (event.empty())
    return;  // the application left no event
  std::string event_data;
  if (!ReadEnvelopeInputFile(event, kMaxEnvelopeEventFileSize, &event_data)) {
    return;
  }
  std::vector<std::string> breadcrumb_files;
  for (const base::FilePath& path : breadcrumbs) {
    std::string content;
    if (ReadEnvelopeInputFile(path, kMaxEnvelopeEventFileSize, &content)) {
      breadcrumb_files.push_back(std::move(content));
    }
  }
  const std::string payload = EventPayloadJson(event_data, breadcrumb_files);
  // The fixed text takes 26 characters and a 64-bit length at most 20 digits, so 47 bytes with the
  // terminator fit.
  char header[64];
  snprintf(header, sizeof(header), "{\"type\":\"event\",\"length\":%zu}",
           payload.size());
  WriteItem(header, payload, true);
}

void CrashReportDatabase::Envelope::AddAttachment(
    const base::FilePath& attachment) {
  DCHECK(writer_);
  uint64_t size;
  ScopedFileHandle file = OpenEnvelopeInputFile(attachment, &size);
  if (!file.is_valid())
    return;
  if (size > kMaxEnvelopeAttachmentSize) {
    LOG(WARNING) << attachment << " cut to " << kMaxEnvelopeAttachmentSize
                 << " bytes";
    size = kMaxEnvelopeAttachmentSize;
  }
  // The leading line feed gives this item the same layout WriteItem() produces; only the base name
  // goes into the header, escaped for JSON.
  const std::string framing =
      "\n{\"type\":\"attachment\",\"length\":" + std::to_string(size) +
      ",\"attachment_type\":\"event.attachment\",\"filename\": \"" +
      EscapeJsonString(attachment.BaseName().value()) + "\"}\n";
  WriteBytes(framing.data(), framing.size());
  // The header has promised |size| bytes: a file that shrinks meanwhile is
  // made up with zero bytes, so that the items after it stay where the
  // headers say.
  const uint64_t copied = CopyFromFile(file.get(), size);
  if (copied < size) {
    LOG(WARNING) << attachment << " shrank while it was copied";
    static constexpr char kZeros[4096] = {};
    for (uint64_t left = size - copied; left > 0;) {
      const size_t piece =
          static_cast<size_t>(std::min<uint64_t>(left, sizeof(kZeros)));
      WriteBytes(kZeros, piece);
      left -= piece;
    }
  }
  // Ends every ordinary attachment, as the header file's layout promises, before the next item's
  // own line feed.
  WriteBytes("\n", 1);
}

uint64_t CrashReportDatabase::Envelope::CopyFromFile(FileHandle source,
                                                     uint64_t size) {
  // In the kernel, without passing the bytes through this process, as long
  // as the file systems allow it; otherwise through a buffer.
  uint64_t copied = 0;
  while (copied < size) {
    // Null offsets advance both descriptors' file positions, so a later buffered copy continues
    // where this left off.
    const ssize_t moved = copy_file_range(
        source, nullptr, file_.get(), nullptr,
        static_cast<size_t>(std::min<uint64_t>(size - copied, 1 << 30)), 0);
    if (moved > 0) {
      copied += static_cast<uint64_t>(moved);
      continue;
    }
    if (moved == 0)
      return copied;  // the file ended early
    if (errno == EINTR)
      continue;
    // These errors mean the kernel cannot copy between this pair of files; the bytes already moved
    // stay counted and the buffer loop takes over from there.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
        errno == EOPNOTSUPP || errno == EBADF) {
      break;  // not between these files: copy through a buffer
    }
    PLOG(ERROR) << "copy_file_range " << path_;
    complete_ = false;
    return size;  // do not pad after a failed write
  }
  // Writes go through |writer_|, whose descriptor is the same |file_| that copy_file_range
  // appended to, so the two paths keep one order.
  std::vector<char> buffer(kReadChunkSize);
  while (copied < size) {
    const FileOperationResult got = ReadFile(
        source, buffer.data(),
        static_cast<size_t>(std::min<uint64_t>(size - copied, buffer.size())));
    if (got < 0) {
      PLOG(ERROR) << "read " << path_;
      complete_ = false;
      return size;
    }
    if (got == 0)
      return copied;
    WriteBytes(buffer.data(), static_cast<size_t>(got));
    copied += static_cast<uint64_t>(got);
  }
  return copied;
}

void CrashReportDatabase::Envelope::AddMinidump(FileReaderInterface* reader) {
  DCHECK(writer_);
  // Seeking to the end gives the length for the header; the reader is then rewound so
  // CopyFileContent() starts from byte 0.
  const FileOffset length = reader->Seek(0, SEEK_END);
  if (length < 0 || reader->Seek(0, SEEK_SET) != 0) {
    complete_ = false;
    return;  // the reader has logged why
  }
  const std::string header =
      "{\"type\":\"attachment\",\"length\":" + std::to_string(length) +
      ",\"attachment_type\":\"event.minidump\",\"filename\":\"" +
      uuid_.ToString() + ".dmp\"}";
  // No line feed after the payload: the minidump is the last item of the envelope.
  const std::string framing = "\n" + header + "\n";
  WriteBytes(framing.data(), framing.size());
  if (!CopyFileContent(reader, writer_.get()))
    complete_ = false;
}

bool CrashReportDatabase::Envelope::Finish() {
  DCHECK(writer_);
  // The writer goes first because it holds the raw descriptor; release() passes ownership to
  // LoggingCloseFile so |file_| does not close it a second time.
  writer_.reset();
  const bool closed = LoggingCloseFile(file_.release());
  // Both are checked, so a close error fails the envelope even when every write succeeded.
  return complete_ && closed;
}

void CrashReportDatabase::Envelope::WriteItem(const std::string& header,
                                              const std::string& payload,
                                              bool line_feed_after) {
  DCHECK(writer_);
  // One vectored write for the whole item; an empty payload adds no piece, leaving only the
  // framing.
  std::vector<WritableIoVec> pieces = {{"\n", 1},
                                       {header.data(), header.size()},
                                       {"\n", 1}};
  if (!payload.empty())
    pieces.push_back({payload.data(), payload.size()});
  if (line_feed_after)
    pieces.push_back({"\n", 1});
  if (!writer_->WriteIoVec(&pieces))
    complete_ = false;
}

void CrashReportDatabase::Envelope::WriteBytes(const void* data, size_t size) {
  // Unlike the other writers this has no DCHECK; callers have already checked |writer_|.
  if (!writer_->Write(data, size))
    complete_ = false;
}

}  // namespace wrenfold
