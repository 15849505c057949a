// Copyright 2026 The Wrenfold Authors
//
// Benchmark: what a crash envelope adds to a crash.
//
// An application (test/envelope_client.cc) with a 10 MiB attachment, an
// event and breadcrumbs crashes; the time runs from just before its crash
// (as it notes it) to its death, which follows the handler's answer, so the
// report, and with an envelope also the envelope and the crash reporter's
// start, are done by then. Measured in the same run, alternating:
//   - without an envelope: the report only;
//   - with an envelope and /bin/true as the crash reporter;
//   - the floor for the envelope's extra work: `cat` of the attachment and
//     the minidump into one file, which copies those bytes once.
// The envelope should add no more than about the floor.
//
// Usage: bench_envelope [REPETITIONS] [ATTACHMENT_MIB]

#include <dirent.h>
#include <fcntl.h>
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

using wrenfold::bench::FormatMilliseconds;
using wrenfold::bench::NowMicroseconds;
using wrenfold::bench::Summarize;

// Runs |argv| with standard output to |out| (and standard error discarded)
// and waits for it; returns its status as from waitpid, or -1.
int Run(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv)
    pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(out_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return status;
}

// The client's "crash MICROSECONDS" line from |path|, or -1.
double CrashTime(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file)
    return -1;
  double when = -1;
  if (fscanf(file, "crash %lf", &when) != 1)
    when = -1;
  fclose(file);
  return when;
}

// The one file in |directory| ending in ".dmp", or "".
std::string FindMinidump(const std::string& directory) {
  std::string found;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0)
        found = directory + "/" + name;
    }
    closedir(dir);
  }
  return found;
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size)
                                      : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int repetitions = argc > 1 ? atoi(argv[1]) : 5;
  const long long mib = argc > 2 ? atoll(argv[2]) : 10;
  if (repetitions < 1 || mib < 0) {
    fprintf(stderr, "usage: %s [REPETITIONS] [ATTACHMENT_MIB]\n", argv[0]);
    return 2;
  }
  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable))
    return 1;
  const std::string client =
      executable.DirName().Append("envelope_client").value();
  char directory[] = "/tmp/bench_envelope.XXXXXX";
  if (!mkdtemp(directory)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string root = directory;
  const std::string bytes_option =
      "--attachment-bytes=" + std::to_string(mib * 1024 * 1024);

  std::vector<double> plain, enveloped, floor;
  long long envelope_size = 0;
  for (int i = 0; i < repetitions; ++i) {
    for (bool with_envelope : {false, true}) {
      const std::string dir =
          root + "/" + std::to_string(i) + (with_envelope ? "e" : "p");
      mkdir(dir.c_str(), 0700);
      std::vector<std::string> args = {client, dir, dir + "/db",
                                       bytes_option};
      if (with_envelope) {
        args.push_back("--envelope=" + dir + "/envelope");
        args.push_back("--reporter=/bin/true");
        args.push_back("--header");
      }
      const int status = Run(args, dir + "/out");
      const double died = NowMicroseconds();
      const double crashed = CrashTime(dir + "/out");
      if (status < 0 || !WIFSIGNALED(status) || WTERMSIG(status) != SIGSEGV ||
          crashed < 0) {
        fprintf(stderr, "the client ended with status %d\n", status);
        return 1;
      }
      (with_envelope ? enveloped : plain).push_back(died - crashed);
      if (with_envelope) {
        envelope_size = FileSize(dir + "/envelope");
        continue;
      }
      // The floor: the bytes the envelope adds, copied once by cat.
      const std::string minidump = FindMinidump(dir + "/db/pending");
      if (minidump.empty()) {
        fprintf(stderr, "no report in %s\n", dir.c_str());
        return 1;
      }
      const double start = NowMicroseconds();
      const int cat = Run({"/bin/cat", dir + "/notes.txt", minidump},
                          dir + "/cat.out");
      floor.push_back(NowMicroseconds() - start);
      if (cat != 0) {
        fprintf(stderr, "cat failed\n");
        return 1;
      }
    }
  }

  const wrenfold::bench::Summary without = Summarize(plain);
  const wrenfold::bench::Summary with = Summarize(enveloped);
  const wrenfold::bench::Summary cat = Summarize(floor);
  printf("crash to report with a %lld MiB attachment (%d repetitions)\n", mib,
         repetitions);
  printf("  without envelope  %s\n", FormatMilliseconds(without).c_str());
  printf("  with envelope     %s  (envelope %lld bytes)\n",
         FormatMilliseconds(with).c_str(), envelope_size);
  printf("  floor: cat        %s  (attachment and minidump into one file)\n",
         FormatMilliseconds(cat).c_str());
  printf("  envelope adds %.2f ms, %.2fx the floor\n",
         (with.median - without.median) / 1e3,
         cat.median > 0 ? (with.median - without.median) / cat.median : 0.0);

  const std::string remove = "rm -rf '" + root + "'";
  if (system(remove.c_str()) != 0)
    fprintf(stderr, "could not remove %s\n", root.c_str());
  return 0;
}
