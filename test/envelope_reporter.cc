// Copyright 2026 The Wrenfold Authors
//
// A crash reporter for the envelope tests: records how it was started and
// keeps a copy of the envelope it was given.
//
// Usage: envelope_reporter ENVELOPE...
// Appends one line to "ENVELOPE.starts" per start: "argc N fds F..." with N
// its argument count (without the program) and F the descriptors it
// inherited, ascending; then the lines "arg A" for each argument. Then
// copies ENVELOPE to "ENVELOPE.copy", written under a temporary name and
// renamed into place, so that a reader never sees it half written.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool ReadAll(const std::string& path, std::string* contents) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0)
    contents->append(buffer, static_cast<size_t>(got));
  close(fd);
  return got == 0;
}

bool WriteAll(const std::string& path, const std::string& contents, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags,
                      0600);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t written =
        write(fd, contents.data() + done, contents.size() - done);
    if (written <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return close(fd) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Listed before anything else opens a descriptor.
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return 1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(dir))
      fds.push_back(atoi(entry->d_name));
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  if (argc < 2)
    return 1;

  const std::string envelope = argv[1];
  std::string record = "argc " + std::to_string(argc - 1) + " fds";
  for (int fd : fds)
    record += " " + std::to_string(fd);
  record += "\n";
  for (int i = 1; i < argc; ++i)
    record += std::string("arg ") + argv[i] + "\n";
  if (!WriteAll(envelope + ".starts", record, O_APPEND))
    return 1;

  std::string contents;
  if (!ReadAll(envelope, &contents) ||
      !WriteAll(envelope + ".copy.tmp", contents, O_TRUNC) ||
      rename((envelope + ".copy.tmp").c_str(), (envelope + ".copy").c_str()) !=
          0) {
    return 1;
  }
  return 0;
}
