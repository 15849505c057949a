// Copyright 2026 The Wrenfold Authors
//
// Stands in for the handler in the client tests: writes its command line,
// one argument per line, to the file named by WRENFOLD_RECORDER_OUTPUT, then
// "inherited <fd> socket" for the descriptor named by --initial-client-fd
// when it is an open socket. Also lists every other descriptor above
// standard error as "stray <fd>". Written under a temporary name and renamed
// into place, so a reader never sees half of it.

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

int main(int argc, char* argv[]) {
  const char* output = getenv("WRENFOLD_RECORDER_OUTPUT");
  if (!output) {
    return 1;
  }

  std::string report;
  int client_fd = -1;
  for (int i = 0; i < argc; ++i) {
    report += std::string(argv[i]) + "\n";
    if (strncmp(argv[i], "--initial-client-fd=", 20) == 0) {
      client_fd = atoi(argv[i] + 20);
    }
  }

  struct stat st;
  if (client_fd >= 0 && fstat(client_fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
    report += "inherited " + std::to_string(client_fd) + " socket\n";
  }

  DIR* dir = opendir("/proc/self/fd");
  if (!dir) {
    return 1;
  }
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const int fd = atoi(entry->d_name);
    if (fd > 2 && fd != client_fd && fd != dirfd(dir)) {
      report += "stray " + std::to_string(fd) + "\n";
    }
  }
  closedir(dir);

  const std::string temporary = std::string(output) + ".tmp";
  FILE* file = fopen(temporary.c_str(), "we");
  if (!file || fputs(report.c_str(), file) < 0 || fclose(file) != 0 ||
      rename(temporary.c_str(), output) != 0) {
    return 1;
  }
  return 0;
}
