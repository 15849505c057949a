// Copyright 2026 The Wrenfold Authors
//
// Reading a written minidump back in tests, with the same reader the tools
// and the upload path use.

#ifndef WRENFOLD_SNAPSHOT_TEST_SUPPORT_REPORT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_TEST_SUPPORT_REPORT_MINIDUMP_H_

#include <memory>

#include "base/files/file_path.h"
#include "snapshot/minidump/process_snapshot_minidump.h"

namespace wrenfold {
namespace test {

// The minidump at |path| read back; null when it cannot be read.
std::unique_ptr<ProcessSnapshotMinidump> ReadReportMinidump(
    const base::FilePath& path);

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_TEST_SUPPORT_REPORT_MINIDUMP_H_
