// Copyright 2026 The Wrenfold Authors

#include "util/test_support/test_programs.h"

#include <stdio.h>
#include <sys/wait.h>

#include <sstream>

#include "util/misc/paths.h"

namespace wrenfold {
namespace test {

base::FilePath TestProgramPath(const std::string& name) {
  base::FilePath executable;
  if (!Paths::Executable(&executable)) {
    // Without the executable's path the bare name is returned, and exec calls then resolve it
    // against the current directory.
    return base::FilePath(name);
  }
  return executable.DirName().Append(name);
}

bool RunAndCapture(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    return false;
  }
  char buffer[4096];
  size_t n;
  // Output is appended to whatever |output| already holds.
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output->append(buffer, n);
  }
  const int status = pclose(pipe);
  // A command the shell cannot run, or one ended by a signal, also gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> LinesWith(const std::string& text,
                                   const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  // getline drops the '\n' but keeps any '\r' before it.
  while (std::getline(stream, line)) {
    if (line.find(needle) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

bool LldbAvailable() {
  std::string ignored;
  // Standard error is discarded, and only the exit status counts.
  return RunAndCapture("lldb --version 2>/dev/null", &ignored);
}

std::string RunLldbOnMinidump(const std::string& dump,
                              const std::vector<std::string>& commands) {
  // LLDB prints Python import errors of its Debian packaging on standard
  // error; only its standard output is of interest.
  std::string command =
      "lldb --batch -O 'settings set target.exec-search-paths "
      "/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu' -c '" +
      dump + "'";
  for (const std::string& lldb_command : commands) {
    // Each command is wrapped in single quotes as its own -o argument, and so is |dump|.
    command += " -o '" + lldb_command + "'";
  }
  command += " 2>/dev/null";
  std::string output;
  // The exit status is ignored: whatever LLDB printed is returned, which is empty when it could
  // not run.
  RunAndCapture(command, &output);
  return output;
}

}  // namespace test
}  // namespace wrenfold
