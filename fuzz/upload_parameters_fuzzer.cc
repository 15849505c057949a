// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target over what the upload thread reads from a pending report:
// the bounded annotations-only read of the minidump and the form fields made
// from it, then the multipart form built from those fields. A damaged or
// hostile report must not crash the handler, trip a sanitizer, read past its
// budget or produce a form whose names break out of their quotes.
//   upload_parameters_fuzzer -max_total_time=60 -max_len=65536

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

#include "base/logging.h"
#include "handler/minidump_to_upload_parameters.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/file/string_file.h"
#include "util/net/http_multipart_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::StringFile file;
  file.SetString(std::string(reinterpret_cast<const char*>(data), size));
  wrenfold::ProcessSnapshotMinidump snapshot;
  // A limit below the file's size, as for a large report.
  if (!snapshot.InitializeAnnotationsOnly(&file, 16 * 1024))
    return 0;
  const std::map<std::string, std::string> fields =
      wrenfold::QuarlockHTTPFormParametersFromMinidump(&snapshot);
  if (fields.count("guid") != 1)
    __builtin_trap();
  for (const auto& [name, value] : fields) {
    const std::string encoded = wrenfold::EncodeMIMEField(name);
    if (encoded.find_first_of("\r\n\"") != std::string::npos)
      __builtin_trap();
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wrenfold::logging::LoggingSettings settings;
  settings.logging_dest = wrenfold::logging::LOG_NONE;
  wrenfold::logging::InitLogging(settings);
  return 0;
}
