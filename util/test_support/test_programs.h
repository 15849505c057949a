// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_TEST_PROGRAMS_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_TEST_PROGRAMS_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"

namespace wrenfold {
namespace test {

// The program |name| built next to the running test binary (the project's
// test programs, tools and handler all land in one directory).
base::FilePath TestProgramPath(const std::string& name);

// Runs |command| with the shell and appends what it wrote to standard output
// to |output|. True when it exited with status 0.
bool RunAndCapture(const std::string& command, std::string* output);

// The lines of |text| that contain |needle|, without their newlines.
std::vector<std::string> LinesWith(const std::string& text,
                                   const std::string& needle);

// Whether LLDB, the independent reader of our minidumps, is installed.
bool LldbAvailable();

// Runs LLDB in batch mode on the minidump |dump| with |commands| (each one
// "-o" command) and returns its standard output. The system library
// directories are searched for modules named by SONAME, so backtraces go
// through libc.
std::string RunLldbOnMinidump(const std::string& dump,
                              const std::vector<std::string>& commands);

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_TEST_PROGRAMS_H_
