// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_LINUX_REPORT_ATTACHMENTS_H_
#define WRENFOLD_HANDLER_LINUX_REPORT_ATTACHMENTS_H_

#include <stdint.h>

#include "base/files/file_path.h"
#include "database/crash_report_database.h"

namespace wrenfold {

// The most bytes of one attachment file copied into a report. Attachments
// are logs and similar files named on the command line or by a client; a
// runaway one must not fill the database or hold up the crashed client.
constexpr uint64_t kMaxAttachmentSize = 16 * 1024 * 1024;

// Copies the file at |path| into a new attachment of |report|, named after
// the file's base name. The file is opened without following a symbolic link
// and without blocking (a FIFO must not stall the thread that serves every
// crash), and only a regular file is copied. At most |max_size| bytes are
// copied; a longer file is cut there with a warning. Every problem is logged
// (one line) and skipped: an attachment never fails its report.
void CopyAttachmentIntoReport(const base::FilePath& path,
                              CrashReportDatabase::NewReport* report,
                              uint64_t max_size);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_LINUX_REPORT_ATTACHMENTS_H_
