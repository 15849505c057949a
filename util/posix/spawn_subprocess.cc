// Copyright 2026 The Wrenfold Authors

#include "util/posix/spawn_subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/stringprintf.h"
#include "util/posix/close_multiple.h"

extern char** environ;

namespace wrenfold {

namespace {

// A null-terminated array of pointers into |strings|, which must outlive it.
std::vector<char*> StringVectorToCStringVector(
    const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& string : strings)
    pointers.push_back(const_cast<char*>(string.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the intermediate process and never returns. A null |envp| stands
// for the current environment.
[[noreturn]] void RunIntermediateProcess(char* const* argv,
                                         char* const* envp,
                                         int preserve_fd,
                                         bool use_path,
                                         void (*child_function)()) {
  if (child_function)
    child_function();

  // A new session: the program is not a session leader once this process is
  // gone, so it cannot acquire a controlling terminal.
  PCHECK(setsid() != -1) << "setsid";

  CloseMultipleNowOrOnExec(STDERR_FILENO + 1, preserve_fd);

  // Callers create the descriptors they hand over close-on-exec, so that no
  // other program inherits them; this is the one program that must.
  if (preserve_fd >= 0) {
    const int flags = fcntl(preserve_fd, F_GETFD);
    if (flags == -1 ||
        (flags & FD_CLOEXEC &&
         fcntl(preserve_fd, F_SETFD, flags & ~FD_CLOEXEC) == -1)) {
      PLOG(FATAL) << "fcntl " << preserve_fd;
    }
  }

  if (!envp)
    envp = environ;  // read now, after |child_function| had its say

  pid_t pid;
  const int rv = use_path ? posix_spawnp(&pid, argv[0], nullptr, nullptr,
                                         argv, envp)
                          : posix_spawn(&pid, argv[0], nullptr, nullptr,
                                        argv, envp);
  if (rv != 0) {
    errno = rv;
    PLOG(FATAL) << (use_path ? "posix_spawnp" : "posix_spawn") << " "
                << argv[0];
  }
  _exit(0);
}

}  // namespace

bool SpawnSubprocess(const std::vector<std::string>& argv,
                     const std::vector<std::string>* envp,
                     int preserve_fd,
                     bool use_path,
                     void (*child_function)(),
                     bool* program_started) {
  CHECK(!argv.empty()) << "no program to spawn";
  if (program_started)
    *program_started = false;

  // Built before fork() so that the intermediate process allocates nothing
  // before it starts the program.
  std::vector<char*> argv_c = StringVectorToCStringVector(argv);
  std::vector<char*> envp_c;
  if (envp)
    envp_c = StringVectorToCStringVector(*envp);

  const pid_t pid = fork();
  if (pid < 0) {
    PLOG(ERROR) << "fork";
    return false;
  }

  if (pid == 0) {
    RunIntermediateProcess(argv_c.data(),
                           envp ? envp_c.data() : nullptr,
                           preserve_fd,
                           use_path,
                           child_function);
  }

  int status;
  const pid_t wait_pid = HANDLE_EINTR(waitpid(pid, &status, 0));
  if (wait_pid != pid) {
    PLOG(WARNING) << "waitpid";
  } else if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    LOG(WARNING) << "intermediate process terminated by signal " << sig << " ("
                 << strsignal(sig) << ")"
                 << (WCOREDUMP(status) ? " (core dumped)" : "");
  } else if (!WIFEXITED(status)) {
    LOG(WARNING) << base::StringPrintf(
        "intermediate process: unknown termination 0x%x", status);
  } else if (WEXITSTATUS(status) != 0) {
    LOG(WARNING) << "intermediate process exited with code "
                 << WEXITSTATUS(status);
  } else if (program_started) {
    *program_started = true;
  }

  return true;
}

}  // namespace wrenfold
