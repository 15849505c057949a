// Copyright 2026 The Wrenfold Authors
//
// wrenfold_dump: prints what a minidump written by the handler holds.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "tools/minidump_dump.h"
#include "util/file/file_io.h"
#include "tools/minidump_stacks.h"
#include "util/file/file_reader.h"

namespace {

// Writes to |stream|. That is standard output when --help asks for the text, and standard error
// when the command line is refused.
void Usage(FILE* stream) {
  fprintf(stream,
          "Usage: wrenfold_dump [--json] [--stacks [--search-path=DIR]...] "
          "FILE\n"
          "Prints the header, system, exception, threads, modules with build "
          "IDs,\n"
          "annotations and report and client IDs of the minidump FILE.\n"
          "\n"
          "  --json             print one JSON object instead of text\n"
          "  --stacks           print the crash signature and every thread's\n"
          "                     frames instead, unwound with the modules' "
          "files\n"
          "                     found on this machine (same build ID only)\n"
          "  --search-path=DIR  with --stacks: look for module files in DIR\n"
          "                     before the system library directories "
          "(repeatable)\n"
          "  --help             print this text and exit\n");
}

// Holds what is written to standard error while it lives: the reader says
// why a file cannot be read in a log line, and the tool reports that reason
// in its own single line.
class StderrCapture {
 public:
  // Standard error is flushed before the switch, so text buffered earlier reaches the real stream
  // and not the capture. If the temporary file or the saved descriptor cannot be had, nothing is
  // redirected, and LastLine then returns an empty line.
  StderrCapture() : file_(tmpfile()), saved_(dup(STDERR_FILENO)) {
    fflush(stderr);
    if (file_ && saved_ >= 0) {
      dup2(fileno(file_), STDERR_FILENO);
    }
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Restore runs again here; after LastLine it does nothing, because it has set saved_ to -1.
  ~StderrCapture() {
    Restore();
    if (file_) {
      fclose(file_);
    }
  }

  // Restores standard error and returns the last line written, without its
  // log prefix ("[…] ").
  std::string LastLine() {
    // Restore comes first because its flush pushes what is still buffered in stderr into the file
    // before the file is read back from the start.
    Restore();
    std::string text;
    if (file_) {
      rewind(file_);
      char buffer[4096];
      size_t n;
      // Only the end matters; a bounded amount is kept.
      while ((n = fread(buffer, 1, sizeof(buffer), file_)) > 0) {
        text.append(buffer, n);
        // Past 64 KiB, only the last 4096 bytes are kept. For example, after 17 reads of 4096
        // bytes the text holds 69632 bytes, and 65536 of them are dropped.
        if (text.size() > 65536) {
          text.erase(0, text.size() - 4096);
        }
      }
    }
    // Trailing newlines are dropped so the last line found has text. For example, "a\nb\n" becomes
    // "a\nb" and the line is "b".
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    const size_t line_start = text.rfind('\n');
    std::string line =
        line_start == std::string::npos ? text : text.substr(line_start + 1);
    // The prefix is removed only when the line starts with '[' and holds "] ". For example, "[x]
    // bad header" gives "bad header", while "bad header" stays whole.
    const size_t prefix_end = line.find("] ");
    if (!line.empty() && line[0] == '[' && prefix_end != std::string::npos) {
      line.erase(0, prefix_end + 2);
    }
    return line;
  }

 private:
  // Setting saved_ to -1 makes a second call do nothing, so the destructor never calls dup2 with a
  // descriptor already closed.
  void Restore() {
    if (saved_ >= 0) {
      fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }

  FILE* file_;
  int saved_;
};

}  // namespace

int main(int argc, char* argv[]) {
  bool json = false;
  bool stacks = false;
  wrenfold::UnwindOptions unwind_options;
  // After "--", every argument is taken as FILE, even one that starts with '-'.
  bool options_done = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!options_done && argument == "--") {
      options_done = true;
    } else if (!options_done && argument == "--json") {
      json = true;
    } else if (!options_done && argument == "--stacks") {
      stacks = true;
    } else if (!options_done && argument.rfind("--search-path=", 0) == 0 &&
               argument.size() > strlen("--search-path=")) {
      // An empty DIR ("--search-path=") is not taken here; it falls through to the unknown-option
      // refusal.
      unwind_options.search_paths.push_back(
          argument.substr(strlen("--search-path=")));
    } else if (!options_done && argument == "--search-path" && i + 1 < argc) {
      // The two-argument form takes the next argument as DIR. As the last argument, it has no DIR
      // and is refused as an unknown option.
      unwind_options.search_paths.push_back(argv[++i]);
    } else if (!options_done && argument == "--help") {
      Usage(stdout);
      return EXIT_SUCCESS;
    } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
      fprintf(stderr, "wrenfold_dump: unknown option %s\n", argv[i]);
      Usage(stderr);
      return EXIT_FAILURE;
    } else if (path.empty()) {
      // A lone "-" also reaches here and is taken as the file name.
      path = argument;
    } else {
      fprintf(stderr, "wrenfold_dump: only one FILE may be given\n");
      Usage(stderr);
      return EXIT_FAILURE;
    }
  }
  // Search paths only steer the unwinding, so they are refused without --stacks.
  if (!unwind_options.search_paths.empty() && !stacks) {
    fprintf(stderr, "wrenfold_dump: --search-path goes with --stacks only\n");
    return EXIT_FAILURE;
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
  {
    StderrCapture capture;
    if (!snapshot.Initialize(&reader)) {
      // LastLine restores standard error before this message is printed, so the message reaches
      // the real stream. At the end of the block, the capture's destructor restores the stream on
      // the success path as well.
      const std::string reason = capture.LastLine();
      fprintf(stderr, "wrenfold_dump: %s is not a minidump that can be read: %s\n",
              path.c_str(), reason.empty() ? "unknown error" : reason.c_str());
      return EXIT_FAILURE;
    }
  }
  // The descriptor is closed before any printing; neither it nor the reader is used after this
  // point.
  file.reset();

  if (stacks) {
    wrenfold::ReportStacks report_stacks;
    // With --stacks, the modules' local files and the search paths decide how far each thread
    // unwinds. A failure here ends the run without output.
    if (!wrenfold::UnwindReport(snapshot, unwind_options, &report_stacks)) {
      fprintf(stderr, "wrenfold_dump: cannot unwind the threads of %s\n",
              path.c_str());
      return EXIT_FAILURE;
    }
    if (json) {
      wrenfold::PrintStacksJSON(report_stacks, std::cout);
    } else {
      wrenfold::PrintStacksText(report_stacks, std::cout);
    }
  } else if (json) {
    wrenfold::PrintMinidumpJSON(snapshot, path, std::cout);
  } else {
    wrenfold::PrintMinidumpText(snapshot, path, std::cout);
  }
  // The flush and the stream check make output that could not be written end in a failure status
  // instead of success.
  std::cout.flush();
  if (!std::cout) {
    fprintf(stderr, "wrenfold_dump: cannot write the output\n");
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
