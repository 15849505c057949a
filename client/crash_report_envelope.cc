// Copyright 2026 The Wrenfold Authors

#include "client/crash_report_envelope.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "client/mpack_to_json.h"

namespace wrenfold {

namespace {

// Bytes read per call while reading an input file whole.
constexpr size_t kReadChunkSize = 64 * 1024;

// Permission bits that let group or others read or write a file.
constexpr mode_t kGroupOrOtherAccess = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

}  // namespace

// On success, |contents| receives the whole file; on any failure it is left untouched. A file over
// max_size is refused, or cut to max_size when |truncate| is set.
bool ReadEnvelopeInputFile(const base::FilePath& path,
                           uint64_t max_size,
                           bool truncate,
                           std::string* contents) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // of a FIFO from blocking before the S_ISREG check refuses it.
  ScopedFileHandle file(HANDLE_EINTR(
      open(path.value().c_str(),
           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
  if (!file.is_valid()) {
    PLOG(ERROR) << "open " << path;
    return false;
  }
  struct stat st;
  if (fstat(file.get(), &st) != 0) {
    PLOG(ERROR) << "fstat " << path;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    LOG(ERROR) << path << " is not a regular file";
    return false;
  }

  std::string data;
  // The size is only a hint (the file may change while it is read), but it
  // saves growing the buffer step by step for a large attachment.
  data.reserve(static_cast<size_t>(
      std::min<uint64_t>(static_cast<uint64_t>(st.st_size), max_size) + 1));
  // One byte more than allowed tells a file that is too long.
  while (data.size() <= max_size) {
    // Each read asks for at most 64 KiB and never goes past max_size + 1 bytes in total. With a
    // max_size of 100000, the first read wants 65536 bytes and the second 34465.
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(kReadChunkSize, max_size + 1 - data.size()));
    const size_t old_size = data.size();
    // The buffer grows by |want| first, then shrinks back to the bytes actually read.
    data.resize(old_size + want);
    const FileOperationResult got = ReadFile(file.get(), &data[old_size], want);
    if (got < 0) {
      PLOG(ERROR) << "read " << path;
      return false;
    }
    data.resize(old_size + static_cast<size_t>(got));
    // Zero means end of file. A short, non-zero read just loops.
    if (got == 0)
      break;
  }
  // Only a file holding more than max_size bytes can reach max_size + 1 here.
  if (data.size() > max_size) {
    if (!truncate) {
      LOG(ERROR) << path << " is larger than " << max_size << " bytes";
      return false;
    }
    LOG(WARNING) << path << " cut to " << max_size << " bytes";
    data.resize(static_cast<size_t>(max_size));
  }
  contents->swap(data);
  return true;
}

CrashReportDatabase::Envelope::Envelope(const UUID& uuid) : uuid_(uuid) {}

CrashReportDatabase::Envelope::~Envelope() = default;

bool CrashReportDatabase::Envelope::Initialize(const base::FilePath& path) {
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
  // A file owned by another user is refused rather than appended to.
  if (st.st_uid != geteuid()) {
    LOG(ERROR) << "crash envelope " << path << " belongs to user "
               << st.st_uid;
    return false;
  }
  // Group and other access bits are removed, leaving owner read and write, before anything is
  // written.
  if (st.st_mode & kGroupOrOtherAccess) {
    if (fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) {
      PLOG(ERROR) << "fchmod crash envelope " << path;
      return false;
    }
    LOG(WARNING) << "crash envelope " << path << " was mode " << std::oct
                 << (st.st_mode & 07777) << std::dec << ", made 0600";
  }
  // Items are appended after whatever the file already holds.
  if (LoggingSeekFile(file.get(), 0, SEEK_END) < 0)
    return false;

  file_ = std::move(file);
  writer_ = std::make_unique<WeakFileHandleFileWriter>(file_.get());
  // complete_ starts true, and any later failed write or copy clears it. Finish reports the
  // result.
  complete_ = true;
  return true;
}

// Splits the inputs by base name into the event, the breadcrumbs and ordinary files. The event
// item is written before every ordinary attachment, whatever the input order.
void CrashReportDatabase::Envelope::AddAttachments(
    const std::vector<base::FilePath>& attachments) {
  base::FilePath event;
  std::vector<base::FilePath> breadcrumbs;
  std::vector<base::FilePath> ordinary;
  for (const base::FilePath& attachment : attachments) {
    const std::string name = attachment.BaseName().value();
    if (name == kEnvelopeEventName)
      event = attachment;  // the last one counts
    else if (name.rfind(kEnvelopeBreadcrumbPrefix, 0) == 0)
      breadcrumbs.push_back(attachment);
    else
      ordinary.push_back(attachment);
  }
  AddEvent(event, breadcrumbs);
  for (const base::FilePath& attachment : ordinary)
    AddAttachment(attachment);
}

void CrashReportDatabase::Envelope::AddEvent(
    const base::FilePath& event,
    const std::vector<base::FilePath>& breadcrumbs) {
  // With no event file, the breadcrumbs are dropped as well.
  if (event.empty())
    return;  // the application left no event
  std::string event_data;
  // An event that is too large or unreadable is refused outright, so no event item is written. An
  // unreadable breadcrumb is skipped on its own.
  if (!ReadEnvelopeInputFile(
          event, kMaxEnvelopeEventFileSize, false, &event_data)) {
    return;
  }
  std::vector<std::string> breadcrumb_files;
  for (const base::FilePath& path : breadcrumbs) {
    std::string content;
    if (ReadEnvelopeInputFile(
            path, kMaxEnvelopeEventFileSize, false, &content)) {
      breadcrumb_files.push_back(std::move(content));
    }
  }
  const std::string payload = EventPayloadJson(event_data, breadcrumb_files);
  // The fixed text is 26 bytes, and a 64-bit size has at most 20 digits, so 64 bytes always holds
  // the header.
  char header[64];
  snprintf(header, sizeof(header), "{\"type\":\"event\",\"length\":%zu}",
           payload.size());
  WriteItem(header, payload, true);
}

void CrashReportDatabase::Envelope::AddAttachment(
    const base::FilePath& attachment) {
  std::string content;
  if (!ReadEnvelopeInputFile(
          attachment, kMaxEnvelopeAttachmentSize, true, &content)) {
    return;
  }
  // The length is that of the content after any cut, and the file name is escaped before it is
  // placed inside the JSON string.
  const std::string header =
      "{\"type\":\"attachment\",\"length\":" + std::to_string(content.size()) +
      ",\"attachment_type\":\"event.attachment\",\"filename\": \"" +
      EscapeJsonString(attachment.BaseName().value()) + "\"}";
  WriteItem(header, content, true);
}

void CrashReportDatabase::Envelope::AddMinidump(FileReaderInterface* reader) {
  DCHECK(writer_);
  // The length is found by seeking to the end, and then the reader is rewound. If either step
  // fails, the minidump is left out.
  const FileOffset length = reader->Seek(0, SEEK_END);
  if (length < 0 || reader->Seek(0, SEEK_SET) != 0) {
    complete_ = false;
    return;  // the reader has logged why
  }
  const std::string header =
      "{\"type\":\"attachment\",\"length\":" + std::to_string(length) +
      ",\"attachment_type\":\"event.minidump\",\"filename\":\"" +
      uuid_.ToString() + ".dmp\"}";
  // The minidump bytes are copied straight from the reader after this header line, with no line
  // feed after them.
  const std::string framing = "\n" + header + "\n";
  WriteBytes(framing.data(), framing.size());
  if (!CopyFileContent(reader, writer_.get()))
    complete_ = false;
}

bool CrashReportDatabase::Envelope::Finish() {
  DCHECK(writer_);
  // The writer is dropped before the descriptor it writes to is closed.
  writer_.reset();
  const bool closed = LoggingCloseFile(file_.release());
  // The close runs even when complete_ is already false. The result is true only if every item was
  // written and the close succeeded.
  return complete_ && closed;
}

// Each item is a line feed, the header, a line feed, the payload and an optional line feed, all
// sent in one vectored write. A 3-byte "abc" gives "\n{header}\nabc\n".
void CrashReportDatabase::Envelope::WriteItem(const std::string& header,
                                              const std::string& payload,
                                              bool line_feed_after) {
  DCHECK(writer_);
  std::vector<WritableIoVec> pieces = {{"\n", 1},
                                       {header.data(), header.size()},
                                       {"\n", 1}};
  // An empty payload adds no piece, so the header line stands alone.
  if (!payload.empty())
    pieces.push_back({payload.data(), payload.size()});
  if (line_feed_after)
    pieces.push_back({"\n", 1});
  if (!writer_->WriteIoVec(&pieces))
    complete_ = false;
}

void CrashReportDatabase::Envelope::WriteBytes(const void* data, size_t size) {
  if (!writer_->Write(data, size))
    complete_ = false;
}

}  // namespace wrenfold
