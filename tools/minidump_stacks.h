// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_TOOLS_MINIDUMP_STACKS_H_
#define WRENFOLD_TOOLS_MINIDUMP_STACKS_H_

#include <ostream>
#include <string>
#include <vector>

#include "unwind/stack_unwinder.h"

namespace wrenfold {

class ProcessSnapshotMinidump;

// A report's threads unwound, with the crash signature.
struct ReportStacks {
  std::vector<ThreadStack> threads;  // the crashing thread first
  std::string signature;             // empty when the report has no crash
  std::vector<UnwindInput::Module> modules;
  std::vector<std::string> module_files;  // the local file used, or empty
};

// Unwinds the threads of |snapshot| (only the crashing one with
// options.crashing_thread_only) and computes the signature. False, after
// one log line, when the report cannot be unwound at all.
bool UnwindReport(const ProcessSnapshotMinidump& snapshot,
                  const UnwindOptions& options,
                  ReportStacks* stacks);

// The crash signature: the signal and the crashing thread's top frames that
// lie in the application's own modules (not the system's libraries), by
// function name where known and by module and offset otherwise, so that it
// is the same for every report of the same crash whatever the address
// layout. Repeats of one frame (a recursion) count once.
std::string CrashSignature(uint32_t signal,
                           const ThreadStack& crashing_thread,
                           const std::vector<UnwindInput::Module>& modules,
                           const StackUnwinder& unwinder);

// The crash signature of the minidump at |path|, for listing many reports:
// only the crashing thread is unwound. Empty, after a log line, when the
// file cannot be read or unwound; "(no crash)" without an exception.
std::string ReportSignature(const std::string& path,
                            const UnwindOptions& options);

// One line a frame, the signature first; names and paths read from the
// report are escaped so that they cannot drive the terminal.
void PrintStacksText(const ReportStacks& stacks, std::ostream& out);

// The same as one JSON object.
void PrintStacksJSON(const ReportStacks& stacks, std::ostream& out);

}  // namespace wrenfold

#endif  // WRENFOLD_TOOLS_MINIDUMP_STACKS_H_
