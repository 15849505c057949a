// Copyright 2026 The Wrenfold Authors

#include "util/misc/tool_support.h"

#include <stdio.h>

#include "util/misc/product_version.h"

namespace wrenfold {
namespace {

// Fixed texts that the printing methods below place in their messages.
constexpr char kProductName[] = "Wrenfold";
constexpr char kNotice[] = "Copyright 2026 The Wrenfold Authors.";
constexpr char kBugReportAddress[] = "https://wrenfold.example/bugs";
constexpr char kHomePage[] = "https://wrenfold.example/";

}  // namespace

// static
void ToolSupport::Version(const base::FilePath& me) {
  // Prints me.value() exactly as passed; nothing here shortens it to a base name.
  fprintf(stderr, "%s (%s) %s\n%s\n", me.value().c_str(), kProductName,
          kProductVersion, kNotice);
}

// static
void ToolSupport::UsageTail(const base::FilePath& me) {
  fprintf(stderr, "\nReport %s bugs to\n%s\n%s home page: <%s>\n",
          me.value().c_str(), kBugReportAddress, kProductName, kHomePage);
}

// static
void ToolSupport::UsageHint(const base::FilePath& me, const char* hint) {
  // With a null hint, only the --help line is printed.
  if (hint)
    fprintf(stderr, "%s: %s\n", me.value().c_str(), hint);
  fprintf(stderr, "Try '%s --help' for more information.\n",
          me.value().c_str());
}

// static
base::FilePath::StringType ToolSupport::CommandLineArgumentToFilePathStringType(
    const std::string& argument) {
  // Returns the argument unchanged, with no decoding or validation, so any byte sequence becomes a
  // path.
  return argument;
}

// static
std::string ToolSupport::FilePathToCommandLineArgument(
    const base::FilePath& file_path) {
  // The inverse of the conversion above, also without any change.
  return file_path.value();
}

}  // namespace wrenfold
