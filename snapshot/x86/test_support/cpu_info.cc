// Copyright 2026 The Wrenfold Authors

#include "snapshot/x86/test_support/cpu_info.h"

#include <sstream>

#include "base/files/file_path.h"
#include "util/file/file_io.h"

namespace wrenfold {
namespace test {

bool ReadFirstCpuInfo(std::map<std::string, std::string>* entry) {
  // Cleared first, so a failed read leaves an empty map rather than stale entries.
  entry->clear();
  std::string contents;
  if (!LoggingReadEntireFile(base::FilePath("/proc/cpuinfo"), &contents)) {
    return false;
  }
  std::istringstream lines(contents);
  std::string line;
  // A blank line ends the first processor's entry.
  while (std::getline(lines, line) && !line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string name = line.substr(0, colon);
    // Trims trailing blanks, so "cpu family\t: 6" is stored under "cpu family". An all-blank name
    // gives npos, which wraps to 0 and empties the name.
    name.erase(name.find_last_not_of(" \t") + 1);
    // The value starts two past the colon, skipping ": ". A line ending at its colon gets an empty
    // value. For repeated names, emplace keeps the first.
    entry->emplace(name, colon + 2 <= line.size() ? line.substr(colon + 2)
                                                  : std::string());
  }
  return true;
}

std::string FirstCpuInfoValue(const std::string& name) {
  std::map<std::string, std::string> entry;
  // A failed read also returns empty, so callers cannot tell it from an absent name.
  if (!ReadFirstCpuInfo(&entry)) {
    return std::string();
  }
  const auto it = entry.find(name);
  return it == entry.end() ? std::string() : it->second;
}

}  // namespace test
}  // namespace wrenfold
