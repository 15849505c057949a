// Copyright 2026 The Wrenfold Authors

#include "base/files/file_path.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

struct PathCase {
  const char* input;
  const char* expected;
};

TEST(FilePath, DirName) {
  // Two leading separators survive as a root ("//x" gives "//"), but three or more collapse to one
  // ("///x" and "////x" give "/"); a run of three before a later component is kept as written
  // ("///a/x" gives "///a").
  static constexpr PathCase kCases[] = {
      {"", "."},          {"x", "."},         {"/", "/"},
      {"//", "//"},       {"///", "/"},       {"///x", "/"},
      {"//x", "//"},      {"/x", "/"},        {"a/b", "a"},
      {"a/b/", "a"},      {"a//b", "a"},      {"a/b/c", "a/b"},
      {"/a/b//", "/a"},   {"a/", "."},        {"a//", "."},
      {"/a", "/"},        {"../x", ".."},     {"//a/b", "//a"},
      {"////x", "/"},     {"///a/x", "///a"}, {"///x/", "/"},
  };
  for (const PathCase& c : kCases) {
    EXPECT_EQ(FilePath(c.input).DirName().value(), c.expected)
        << "input " << c.input;
  }
}

TEST(FilePath, BaseName) {
  // Roots come back unchanged from BaseName, and the empty path stays empty rather than becoming
  // ".".
  static constexpr PathCase kCases[] = {
      {"", ""},        {"x", "x"},       {"/", "/"},      {"//", "//"},
      {"///", "/"},    {"a/b", "b"},     {"a/b/", "b"},   {"a/b//", "b"},
      {"/x", "x"},     {"a//", "a"},     {"//x", "x"},    {"a/.", "."},
  };
  for (const PathCase& c : kCases) {
    EXPECT_EQ(FilePath(c.input).BaseName().value(), c.expected)
        << "input " << c.input;
  }
}

TEST(FilePath, FinalExtensionAndRemoval) {
  struct ExtensionCase {
    const char* input;
    const char* extension;
    const char* removed;
  };
  // Each row checks both calls: a leading dot counts as an extension, so ".hidden" is removed
  // whole, while a dot in a directory name, as in "a.b/c", is ignored.
  static constexpr ExtensionCase kCases[] = {
      {"r.tar.gz", ".gz", "r.tar"},
      {"..", "", ".."},
      {".", "", "."},
      {"noext", "", "noext"},
      {"dir/u.lock", ".lock", "dir/u"},
      {".hidden", ".hidden", ""},
      {"a.b/c", "", "a.b/c"},
      {"d/x.dmp", ".dmp", "d/x"},
      {"d/..", "", "d/.."},
      {"x.", ".", "x"},
  };
  for (const ExtensionCase& c : kCases) {
    FilePath path(c.input);
    EXPECT_EQ(path.FinalExtension(), c.extension) << "input " << c.input;
    EXPECT_EQ(path.RemoveFinalExtension().value(), c.removed)
        << "input " << c.input;
  }
}

TEST(FilePath, Append) {
  struct AppendCase {
    const char* base;
    const char* component;
    const char* expected;
  };
  // "." is replaced rather than prefixed, but "./" is not equal to "." and keeps its prefix.
  static constexpr AppendCase kCases[] = {
      {".", "y", "y"},       {"d/", "y", "d/y"},   {"d", "", "d"},
      {"d", "y", "d/y"},     {"", "y", "y"},       {"/", "y", "/y"},
      {"d//", "y", "d/y"},   {"d/", "", "d"},      {"//", "y", "//y"},
      {"d", "y/z", "d/y/z"}, {".", "", ""},        {"./", "y", "./y"},
  };
  for (const AppendCase& c : kCases) {
    EXPECT_EQ(FilePath(c.base).Append(c.component).value(), c.expected)
        << "base " << c.base << " component " << c.component;
    // The FilePath overload must give the same result; FilePath(c.component) of "" is an empty
    // path.
    EXPECT_EQ(FilePath(c.base).Append(FilePath(c.component)).value(),
              c.expected)
        << "base " << c.base << " component " << c.component;
  }
}

TEST(FilePath, EmbeddedNulEndsThePath) {
  // The explicit length 13 keeps the NUL and ".dmp" in the string; building it from the literal
  // alone would stop at the NUL.
  const std::string with_nul("dir/file\0.dmp", 13);
  EXPECT_EQ(FilePath(with_nul).value(), "dir/file");
  // Append cuts its component the same way, so the ".dmp" tail is lost here too.
  EXPECT_EQ(FilePath("d").Append(with_nul).value(), "d/dir/file");
}

TEST(FilePath, IsAbsoluteAndEmpty) {
  EXPECT_TRUE(FilePath("/").IsAbsolute());
  EXPECT_TRUE(FilePath("/a").IsAbsolute());
  EXPECT_FALSE(FilePath("a/b").IsAbsolute());
  EXPECT_FALSE(FilePath("").IsAbsolute());
  EXPECT_TRUE(FilePath().empty());
  EXPECT_FALSE(FilePath(".").empty());
}

TEST(FilePath, ComparisonAndStreamAreByteWise) {
  EXPECT_EQ(FilePath("a/b"), FilePath("a/b"));
  // Comparison is on raw bytes, so a trailing separator makes two paths unequal.
  EXPECT_NE(FilePath("a/b"), FilePath("a/b/"));
  EXPECT_LT(FilePath("a"), FilePath("b"));
  std::ostringstream out;
  // The stream gets the unnormalised value, with its doubled and trailing separators.
  out << FilePath("a//b/");
  EXPECT_EQ(out.str(), "a//b/");
}

}  // namespace
}  // namespace wrenfold::base
