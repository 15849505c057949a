// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_DATABASE_CRASH_REPORT_ENVELOPE_H_
#define WRENFOLD_DATABASE_CRASH_REPORT_ENVELOPE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "database/crash_report_database.h"
#include "util/file/file_io.h"
#include "util/file/file_reader.h"
#include "util/file/file_writer.h"
#include "util/misc/uuid.h"

namespace wrenfold {

// Base names that give an attachment a role in the envelope.
constexpr char kEnvelopeEventName[] = "__ostrak-event";
constexpr char kEnvelopeBreadcrumbPrefix[] = "__ostrak-breadcrumb";

// The most bytes read from an event or a breadcrumb file. Both are parsed
// in memory; a larger file counts as unreadable.
constexpr uint64_t kMaxEnvelopeEventFileSize = 8 * 1024 * 1024;

// The most bytes of an ordinary attachment put into an envelope, as much as
// a report keeps of one; a longer file is cut there with a warning.
constexpr uint64_t kMaxEnvelopeAttachmentSize = 16 * 1024 * 1024;

// Appends one crash to a crash envelope, the file an external crash reporter
// is started on. Whatever the file holds already (the application's header
// line) stays in front; each item follows as a line feed, a one-line JSON
// header, a line feed and the payload:
//   {"type":"event","length":N}  the event as JSON with its breadcrumbs
//   {"type":"attachment","length":N,"attachment_type":"event.attachment",
//    "filename": "NAME"}         an ordinary attachment, and a line feed
//   {"type":"attachment","length":N,"attachment_type":"event.minidump",
//    "filename":"UUID.dmp"}      the minidump, last, with nothing after it
// The event item's payload is also followed by a line feed.
//
// The envelope receives the crashed process's memory, so it is written only
// into a regular file of the handler's own user, reached without a symbolic
// link, that nobody else may read or write. Input files are opened the same
// way as a report's attachments: no symbolic link, nothing but a regular
// file, and never blocking on a FIFO.
class CrashReportDatabase::Envelope {
 public:
  explicit Envelope(const UUID& uuid);
  Envelope(const Envelope&) = delete;
  Envelope& operator=(const Envelope&) = delete;
  ~Envelope();

  // Opens the envelope at |path| for appending, creating it 0600 if needed.
  // Fails with one log line on an empty path, a symbolic link, anything but
  // a regular file, a file of another user, or a failed open. A file that
  // group or others may read or write is made 0600 first, with a warning.
  bool Initialize(const base::FilePath& path);

  // Sorts |attachments| by base name into the event (the last one named
  // kEnvelopeEventName), the breadcrumb files (names beginning with
  // kEnvelopeBreadcrumbPrefix) and ordinary attachments, then writes the
  // event item and one item per ordinary attachment, in the given order.
  void AddAttachments(const std::vector<base::FilePath>& attachments);

  // Writes the event item from the MessagePack files |event| and
  // |breadcrumbs| (see EventPayloadJson()). Nothing when |event| cannot be
  // read; an unreadable breadcrumb file adds no breadcrumbs.
  void AddEvent(const base::FilePath& event,
                const std::vector<base::FilePath>& breadcrumbs);

  // Writes an item with the file's content (at most
  // kMaxEnvelopeAttachmentSize bytes); nothing when it cannot be opened.
  void AddAttachment(const base::FilePath& attachment);

  // Writes the minidump item with everything |reader| holds.
  void AddMinidump(FileReaderInterface* reader);

  // Closes the file. True only when every item was written in full and the
  // close succeeded: an envelope that fails here must not be handed over.
  bool Finish();

 private:
  // Appends one item; a failed write is logged by the writer and noted.
  void WriteItem(const std::string& header,
                 const std::string& payload,
                 bool line_feed_after);
  void WriteBytes(const void* data, size_t size);
  // Appends up to |size| bytes of |source| from its current position and
  // returns how many it found. A failed read or write is logged and noted,
  // and counts as all of |size|.
  uint64_t CopyFromFile(FileHandle source, uint64_t size);

  UUID uuid_;
  base::FilePath path_;
  ScopedFileHandle file_;
  std::unique_ptr<WeakFileHandleFileWriter> writer_;  // on |file_|
  bool complete_ = true;  // no write has failed
};

// Opens |path| for reading as the envelope's inputs are opened: without
// following a symbolic link, without blocking on a FIFO, and only a regular
// file. |*size| receives its size. Invalid after one log line on failure.
ScopedFileHandle OpenEnvelopeInputFile(const base::FilePath& path,
                                       uint64_t* size);

// Reads the file at |path|, opened as OpenEnvelopeInputFile() does, into
// |contents|. A file of more than |max_size| bytes fails, as does one that
// cannot be read; each after one log line.
bool ReadEnvelopeInputFile(const base::FilePath& path,
                           uint64_t max_size,
                           std::string* contents);

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_CRASH_REPORT_ENVELOPE_H_
