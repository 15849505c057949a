// Copyright 2026 The Wrenfold Authors
//
// wrenfold_dump: prints what a minidump written by the handler holds.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "base/files/file_path.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "tools/minidump_dump.h"
#include "util/file/file_io.h"
#include "util/file/file_reader.h"

namespace {

void Usage(FILE* stream) {
  fprintf(stream,
          "Usage: wrenfold_dump [--json] FILE\n"
          "Prints the header, system, exception, threads, modules with build "
          "IDs,\n"
          "annotations and report and client IDs of the minidump FILE.\n"
          "\n"
          "  --json   print one JSON object instead of text\n"
          "  --help   print this text and exit\n");
}

}  // namespace

int main(int argc, char* argv[]) {
  bool json = false;
  bool options_done = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!options_done && argument == "--") {
      options_done = true;
    } else if (!options_done && argument == "--json") {
      json = true;
    } else if (!options_done && argument == "--help") {
      Usage(stdout);
      return EXIT_SUCCESS;
    } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
      fprintf(stderr, "wrenfold_dump: unknown option %s\n", argv[i]);
      Usage(stderr);
      return EXIT_FAILURE;
    } else if (path.empty()) {
      path = argument;
    } else {
      fprintf(stderr, "wrenfold_dump: only one FILE may be given\n");
      Usage(stderr);
      return EXIT_FAILURE;
    }
  }
  if (path.empty()) {
    Usage(stderr);
    return EXIT_FAILURE;
  }

  // Opened without blocking, so that a FIFO without a writer (or a device)
  // is refused instead of waited on; only a regular file is read.
  wrenfold::ScopedFileHandle file(
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.is_valid()) {
    fprintf(stderr, "wrenfold_dump: cannot open %s: %s\n", path.c_str(),
            strerror(errno));
    return EXIT_FAILURE;
  }
  struct stat status;
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    fprintf(stderr, "wrenfold_dump: %s is not a regular file\n", path.c_str());
    return EXIT_FAILURE;
  }
  wrenfold::WeakFileHandleFileReader reader(file.get());
  wrenfold::ProcessSnapshotMinidump snapshot;
  if (!snapshot.Initialize(&reader)) {
    fprintf(stderr,
            "wrenfold_dump: %s is not a minidump that can be read (see the "
            "error above)\n",
            path.c_str());
    return EXIT_FAILURE;
  }
  file.reset();

  if (json) {
    wrenfold::PrintMinidumpJSON(snapshot, path, std::cout);
  } else {
    wrenfold::PrintMinidumpText(snapshot, path, std::cout);
  }
  std::cout.flush();
  if (!std::cout) {
    fprintf(stderr, "wrenfold_dump: cannot write the output\n");
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
