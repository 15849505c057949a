// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_MISC_TOOL_SUPPORT_H_
#define WRENFOLD_UTIL_MISC_TOOL_SUPPORT_H_

#include <string>

#include "base/files/file_path.h"

namespace wrenfold {

// The texts that every program of the product prints about itself. All of
// them go to standard error and name the program by |me|, the base name of
// the first word of its command line.
class ToolSupport {
 public:
  ToolSupport() = delete;

  // "<me> (Wrenfold) <version>" and the notice line.
  static void Version(const base::FilePath& me);

  // Where to report problems and the home page; printed after a usage text.
  static void UsageTail(const base::FilePath& me);

  // "<me>: <hint>" when |hint| is not null, then always the line that points
  // to --help.
  static void UsageHint(const base::FilePath& me, const char* hint);

  // Command-line words and path strings are the same bytes on this platform.
  static base::FilePath::StringType CommandLineArgumentToFilePathStringType(
      const std::string& argument);
  static std::string FilePathToCommandLineArgument(
      const base::FilePath& file_path);
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_TOOL_SUPPORT_H_
