// Copyright 2026 The Wrenfold Authors
//
// Started by the subprocess tests: reports what it inherited. Usage:
//   spawn_probe <output file>
// Writes, one per line: "pid <pid>", "ppid <parent pid>", "sid <session id>",
// "env <value of SPAWN_PROBE or ->", "fds <open descriptors, ascending>".
// The file is written under a temporary name and renamed into place, so a
// reader never sees it half written.

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 1;
  }

  // Listed before anything else opens a descriptor.
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) {
    perror("opendir");
    return 1;
  }
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const int fd = atoi(entry->d_name);
    if (fd != dirfd(dir))
      fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());

  const char* env = getenv("SPAWN_PROBE");
  std::string report = "pid " + std::to_string(getpid()) + "\nppid " +
                       std::to_string(getppid()) + "\nsid " +
                       std::to_string(getsid(0)) + "\nenv " +
                       (env ? env : "-") + "\nfds";
  for (int fd : fds)
    report += " " + std::to_string(fd);
  report += "\n";

  const std::string temporary = std::string(argv[1]) + ".tmp";
  FILE* file = fopen(temporary.c_str(), "we");
  if (!file || fputs(report.c_str(), file) < 0 || fclose(file) != 0 ||
      rename(temporary.c_str(), argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
