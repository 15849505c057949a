// Copyright 2026 The Wrenfold Authors

#include "snapshot/test_support/report_minidump.h"

#include "util/file/file_reader.h"

namespace wrenfold {
namespace test {

std::unique_ptr<ProcessSnapshotMinidump> ReadReportMinidump(
    const base::FilePath& path) {
  FileReader reader;
  // Both failures return null alike, so a caller cannot tell an unopenable file from a minidump
  // that did not parse.
  if (!reader.Open(path))
    return nullptr;
  auto snapshot = std::make_unique<ProcessSnapshotMinidump>();
  if (!snapshot->Initialize(&reader))
    return nullptr;
  return snapshot;
}

}  // namespace test
}  // namespace wrenfold
