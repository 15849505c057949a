// Copyright 2026 The Wrenfold Authors

#include "unwind/module_files.h"

#include <elfutils/libdwelf.h>
#include <libelf.h>
#include <string.h>

#include "base/files/file_path.h"
#include "util/file/file_io.h"

namespace wrenfold {

namespace {

// Where shared libraries named by SONAME alone are looked for, after the
// directories given by the user.
const char* const kSystemLibraryDirectories[] = {
    "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64",
    "/usr/lib64", "/lib", "/usr/lib"};

}  // namespace

ModuleFileFinder::ModuleFileFinder(std::vector<std::string> search_paths,
                                   bool system_directories)
    : search_paths_(std::move(search_paths)),
      system_directories_(system_directories) {}

std::string ModuleFileFinder::Find(const std::string& recorded_name,
                                   const std::vector<uint8_t>& build_id) const {
  // An empty recorded ID is refused. FileBuildID returns an empty ID for a file it cannot read,
  // and such a file would otherwise match.
  if (build_id.empty() || IsVdso(recorded_name)) {
    return {};
  }
  const std::string base_name =
      base::FilePath(recorded_name).BaseName().value();
  std::vector<std::string> candidates;
  // The recorded name is tried as a path only when it is absolute. A SONAME such as "libx.so.1" is
  // looked for by base name alone.
  if (!recorded_name.empty() && recorded_name[0] == '/') {
    candidates.push_back(recorded_name);
  }
  for (const std::string& directory : search_paths_) {
    // The candidate order is the search order, and the first match wins. For example,
    // "/opt/app/libx.so" with the search path "/tmp/syms" tries "/opt/app/libx.so", then
    // "/tmp/syms/libx.so", then each system directory.
    candidates.push_back(directory + "/" + base_name);
  }
  if (system_directories_) {
    for (const char* directory : kSystemLibraryDirectories) {
      candidates.push_back(std::string(directory) + "/" + base_name);
    }
  }
  for (const std::string& candidate : candidates) {
    if (FileBuildID(candidate) == build_id) {
      return candidate;
    }
  }
  return {};
}

// static
bool ModuleFileFinder::IsSystemPath(const std::string& path) {
  for (const char* directory : kSystemLibraryDirectories) {
    const size_t length = strlen(directory);
    // A '/' must follow the directory. So "/library/x" is not under "/lib", and "/lib" itself is
    // not a system path.
    if (path.size() > length && path.compare(0, length, directory) == 0 &&
        path[length] == '/') {
      return true;
    }
  }
  return false;
}

// static
bool ModuleFileFinder::IsVdso(const std::string& recorded_name) {
  // Both tests match a prefix only, because rfind from position 0 looks only at the start.
  return recorded_name.rfind("linux-vdso", 0) == 0 ||
         recorded_name.rfind("linux-gate", 0) == 0;
}

std::vector<uint8_t> FileBuildID(const std::string& path) {
  ScopedFileHandle fd(OpenFileForRead(base::FilePath(path)));
  if (!fd.is_valid()) {
    return {};
  }
  // libelf needs its version set before elf_begin will read a file.
  elf_version(EV_CURRENT);
  Elf* elf = elf_begin(fd.get(), ELF_C_READ_MMAP, nullptr);
  if (!elf) {
    return {};
  }
  std::vector<uint8_t> build_id;
  const void* bytes = nullptr;
  const ssize_t size = dwelf_elf_gnu_build_id(elf, &bytes);
  // A negative size (error) or zero (no build ID note) leaves the ID empty.
  if (size > 0) {
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    build_id.assign(begin, begin + size);
  }
  // The bytes are copied before elf_end releases the ELF data they point into; the descriptor
  // closes when |fd| goes out of scope.
  elf_end(elf);
  return build_id;
}

}  // namespace wrenfold
