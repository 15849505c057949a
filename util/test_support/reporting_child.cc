// Copyright 2026 The Wrenfold Authors

#include "util/test_support/reporting_child.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/files/file_path.h"
#include "util/file/file_io.h"
#include "util/misc/paths.h"

namespace wrenfold {
namespace test {

bool StartReportingChild(const std::string& name,
                         void* report,
                         size_t size,
                         pid_t* pid) {
  *pid = -1;
  base::FilePath self;
  if (!Paths::Executable(&self)) {
    return false;
  }
  const std::string program = self.DirName().Append(name).value();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);
  *pid = fork();
  if (*pid == 0) {
    const int write_fd = dup(write_end.get());  // without O_CLOEXEC
    const std::string fd_arg = std::to_string(write_fd);
    execl(program.c_str(), program.c_str(), fd_arg.c_str(), nullptr);
    _exit(127);
  }
  write_end.reset();
  return *pid > 0 && ReadFileExactly(read_end.get(), report, size);
}

}  // namespace test
}  // namespace wrenfold
