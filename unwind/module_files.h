// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UNWIND_MODULE_FILES_H_
#define WRENFOLD_UNWIND_MODULE_FILES_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace wrenfold {

// Finds the local file of a module that a report names, for reading its
// symbols and call-frame information: at the path the report records, then
// by base name in the directories the user gave, then in the system library
// directories (a shared library is recorded by its SONAME alone). A file
// counts only when its GNU build ID equals the recorded one: a file rebuilt
// since, or another library of the same name, would name frames wrongly.
class ModuleFileFinder {
 public:
  ModuleFileFinder(std::vector<std::string> search_paths,
                   bool system_directories);

  // The matching file's path, or empty when there is none (or the module
  // has no build ID to check against, or is the vdso, which has no file).
  std::string Find(const std::string& recorded_name,
                   const std::vector<uint8_t>& build_id) const;

  // Whether |path| lies in a system library directory: such modules belong
  // to the system, not to the application.
  static bool IsSystemPath(const std::string& path);

  // Whether the module named |recorded_name| is the kernel's vdso.
  static bool IsVdso(const std::string& recorded_name);

 private:
  std::vector<std::string> search_paths_;
  bool system_directories_;
};

// The GNU build ID of the ELF file at |path|, empty when it cannot be read
// or has none.
std::vector<uint8_t> FileBuildID(const std::string& path);

}  // namespace wrenfold

#endif  // WRENFOLD_UNWIND_MODULE_FILES_H_
