// Copyright 2026 The Wrenfold Authors
//
// Benchmark: crash to report through the ptrace broker, next to a direct
// capture of the same client, in the same run.
//
// The client is test/crashing_client with a dedicated socket to a handler it
// starts itself (and waits for), with 1, 100 and 1,000 threads in all. It
// runs as one user; its handler runs as another user without capabilities
// (which may not trace it, so the client forks a broker that the handler
// reads it through), or as the same user (which traces it directly). The
// time runs from the client's "crash" line, written right before it
// crashes, to its "library request" line, written once the handler has
// answered, that is, once the report is written. Run as root.
//
// Usage: bench_broker [REPETITIONS] [THREADS...]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "test/bench_stats.h"
#include "util/misc/paths.h"

namespace {

constexpr int kClientUser = 61602;
constexpr int kHandlerUser = 61601;

// Runs the client once; returns the microseconds from its crash to its
// answer, or a negative value when the run went wrong.
double RunOnce(const std::string& client,
               const std::string& database,
               int threads,
               bool broker) {
  const int handler_user = broker ? kHandlerUser : kClientUser;
  if (mkdir(database.c_str(), 0755) != 0 ||
      chown(database.c_str(), handler_user, handler_user) != 0) {
    perror("database");
    return -1;
  }
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return -1;
  }
  const std::vector<std::string> words = {
      client,
      "--database=" + database,
      "--wait-for-handler",
      "--library-request",
      "--idle-threads=" + std::to_string(threads - 1),
      "--user=" + std::to_string(kClientUser),
      "--handler-user=" + std::to_string(handler_user),
      "segv"};
  std::vector<char*> argv;
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);

  // Both streams are read as they come; the times are noted when each line
  // arrives.
  double crashed = -1;
  double answered = -1;
  std::string texts[2];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0) {
    if (poll(fds, 2, 60 * 1000) <= 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      texts[i].append(buffer, static_cast<size_t>(got));
      const double now = wrenfold::bench::NowMicroseconds();
      if (crashed < 0 && texts[0].find("crash ") != std::string::npos) {
        crashed = now;
      }
      if (answered < 0 &&
          texts[1].find("library request") != std::string::npos) {
        answered = now;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) {
      close(fd.fd);
    }
  }
  int status;
  waitpid(pid, &status, 0);
  if (crashed < 0 || answered < 0 ||
      texts[1].find("library request 0") == std::string::npos) {
    fprintf(stderr, "the client did not get its report: %s\n",
            texts[1].c_str());
    return -1;
  }
  return answered - crashed;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int repetitions = argc > 1 ? atoi(argv[1]) : 5;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    sizes.push_back(atoi(argv[i]));
  }
  if (sizes.empty()) {
    sizes = {1, 100, 1000};
  }
  if (repetitions < 1 || geteuid() != 0) {
    fprintf(stderr, "usage (as root): %s [REPETITIONS] [THREADS...]\n",
            argv[0]);
    return 2;
  }
  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable)) {
    return 1;
  }
  const std::string client =
      executable.DirName().Append("crashing_client").value();
  char directory[] = "/tmp/bench_broker.XXXXXX";
  if (!mkdtemp(directory) || chmod(directory, 0755) != 0) {
    perror("mkdtemp");
    return 1;
  }

  printf("crash to report, broker next to direct (%d repetitions)\n",
         repetitions);
  int run = 0;
  for (int threads : sizes) {
    std::vector<double> samples[2];
    for (int i = 0; i < repetitions; ++i) {
      // Alternated, so that both see the same state of the machine.
      for (int broker = 0; broker < 2; ++broker) {
        const std::string database =
            std::string(directory) + "/db" + std::to_string(run++);
        const double took = RunOnce(client, database, threads, broker == 1);
        if (took < 0) {
          return 1;
        }
        samples[broker].push_back(took);
      }
    }
    const wrenfold::bench::Summary direct =
        wrenfold::bench::Summarize(samples[0]);
    const wrenfold::bench::Summary broker =
        wrenfold::bench::Summarize(samples[1]);
    printf("  %4d threads: direct %s\n"
           "                broker %s  ratio %.2fx\n",
           threads, wrenfold::bench::FormatMilliseconds(direct).c_str(),
           wrenfold::bench::FormatMilliseconds(broker).c_str(),
           broker.median / direct.median);
  }
  if (system((std::string("rm -rf ") + directory).c_str()) != 0) {
    return 1;
  }
  return 0;
}
