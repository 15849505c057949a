// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target over the minidump reader. A minidump in the database is
// outside input, so no file may crash the reader, trip a sanitizer or make it
// allocate by the file's word. Build with clang and
// -fsanitize=fuzzer,address,undefined; run for a bounded time, for example
//   process_snapshot_minidump_fuzzer -max_total_time=60 -max_len=65536

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/logging.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/file/string_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::StringFile file;
  file.SetString(std::string(reinterpret_cast<const char*>(data), size));
  wrenfold::ProcessSnapshotMinidump snapshot;
  if (snapshot.Initialize(&file)) {
    // Touch what the upload path and the dump tool use.
    for (const wrenfold::ModuleSnapshot* module : snapshot.Modules()) {
      (void)module->AnnotationsSimpleMap();
    }
    (void)snapshot.Threads();
    (void)snapshot.ExtraMemory();
  }
  return 0;
}

// Logging of rejected files would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wrenfold::logging::LoggingSettings settings;
  settings.logging_dest = wrenfold::logging::LOG_NONE;
  wrenfold::logging::InitLogging(settings);
  return 0;
}
