// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/test_support/crashed_child.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "util/misc/paths.h"

namespace wrenfold {
namespace test {

CrashedChild::CrashedChild() : temp_dir_(), report_(), pid_(-1) {
  memset(&report_, 0, sizeof(report_));
}

CrashedChild::~CrashedChild() {
  connection_.reset();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

bool CrashedChild::Start(const std::string& kind, int64_t memory_cap) {
  base::FilePath self;
  if (!Paths::Executable(&self)) {
    return false;
  }
  program_ = self.DirName().Append("crash_snapshot_child").value();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    PLOG(ERROR) << "pipe2";
    return false;
  }
  const std::string cap_arg =
      memory_cap >= 0 ? std::to_string(memory_cap) : std::string("-");
  pid_ = fork();
  if (pid_ < 0) {
    PLOG(ERROR) << "fork";
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    const int write_fd = dup(fds[1]);  // without O_CLOEXEC
    const std::string fd_arg = std::to_string(write_fd);
    execl(program_.c_str(), program_.c_str(), fd_arg.c_str(), kind.c_str(),
          cap_arg.c_str(), temp_dir_.path().value().c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&report_);
  while (got < sizeof(report_)) {
    const ssize_t n = read(fds[0], bytes + got, sizeof(report_) - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  if (got != sizeof(report_)) {
    LOG(ERROR) << "no report from " << program_;
    return false;
  }
  connection_ = std::make_unique<DirectPtraceConnection>();
  return connection_->Initialize(pid_);
}

}  // namespace test
}  // namespace wrenfold
