// Copyright 2026 The Wrenfold Authors

#include "util/test_support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/posix/eintr_wrapper.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace test {

ProgramResult RunSiblingProgram(const std::string& name,
                                const std::vector<std::string>& arguments) {
  // execv uses this path as given, without a PATH search.
  const std::string program = TestProgramPath(name).value();
  ScopedTempDir output;
  const base::FilePath out_path = output.path().Append("out");
  const base::FilePath err_path = output.path().Append("err");

  // Everything the child needs is made before forking.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  ProgramResult result;
  const pid_t pid = fork();
  // The child calls only open, dup2, execv and _exit, using strings built before the fork.
  if (pid == 0) {
    // Created with mode 0600 and truncated, inside the temporary directory that is removed when
    // this function returns, after the files are read.
    const int out =
        open(out_path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        open(err_path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
      // 126 marks a failed redirection and 127 below marks a failed exec, so either one shows up
      // as result.status.
      _exit(126);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0) << "fork";
  if (pid <= 0) {
    return result;
  }
  int status = 0;
  EXPECT_EQ(HANDLE_EINTR(waitpid(pid, &status, 0)), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  // -1 when the child was ended by a signal. The output files are still read.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(LoggingReadEntireFile(out_path, &result.out));
  EXPECT_TRUE(LoggingReadEntireFile(err_path, &result.err));
  return result;
}

}  // namespace test
}  // namespace wrenfold
