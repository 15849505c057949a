// Copyright 2026 The Wrenfold Authors

#include "util/test_support/reporting_child.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/posix/eintr_wrapper.h"
#include "util/file/file_io.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace test {

bool StartReportingChild(const std::string& name,
                         void* report,
                         size_t size,
                         pid_t* pid,
                         const std::vector<std::string>& args) {
  *pid = -1;
  const std::string program = TestProgramPath(name).value();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  // O_CLOEXEC closes both ends on exec, and the handles close them in the parent on return.
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);
  // The argument vector is built before forking; the child only prints the
  // descriptor's number into |fd_arg|.
  char fd_arg[16] = {};
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(fd_arg);
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  *pid = fork();
  if (*pid == 0) {
    // dup gives the child a copy that survives execv. Its number is printed into fd_arg in the
    // child's own memory, which is what argv[1] points to.
    const int write_fd = dup(write_end.get());  // without O_CLOEXEC
    snprintf(fd_arg, sizeof(fd_arg), "%d", write_fd);
    execv(program.c_str(), argv.data());
    // 127 reports a failed exec. The parent then reads EOF and returns false.
    _exit(127);
  }
  // Closing the parent's write end lets ReadFileExactly see EOF when the child exits without
  // reporting, instead of blocking forever.
  write_end.reset();
  return *pid > 0 && ReadFileExactly(read_end.get(), report, size);
}

ReportingChild::ReportingChild() : program_(), pid_(-1) {}

ReportingChild::~ReportingChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    HANDLE_EINTR(waitpid(pid_, &status, 0));
  }
}

bool ReportingChild::Start(const std::string& name,
                           void* report,
                           size_t size,
                           const std::vector<std::string>& args) {
  // program_ is set even when the start fails. pid_ keeps any started child, so the destructor
  // kills it.
  program_ = TestProgramPath(name).value();
  return StartReportingChild(name, report, size, &pid_, args);
}

}  // namespace test
}  // namespace wrenfold
