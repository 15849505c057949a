// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_BASE_FILES_FILE_PATH_H_
#define WRENFOLD_BASE_FILES_FILE_PATH_H_

#include <ostream>
#include <string>

namespace wrenfold::base {

// An owned path string with "/" as the only separator. Never normalised and
// never touches the file system.
class FilePath {
 public:
  using StringType = std::string;
  using CharType = char;

  static constexpr char kSeparators[] = "/";
  static constexpr char kCurrentDirectory[] = ".";
  static constexpr char kParentDirectory[] = "..";
  static constexpr char kExtensionSeparator = '.';

  FilePath() = default;
  // Cut at the first NUL byte, if any.
  explicit FilePath(const StringType& path);

  static bool IsSeparator(char c) { return c == '/'; }

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  bool IsAbsolute() const;

  FilePath DirName() const;
  FilePath BaseName() const;
  StringType FinalExtension() const;
  FilePath RemoveFinalExtension() const;
  FilePath Append(const StringType& component) const;
  FilePath Append(const FilePath& component) const;

  bool operator==(const FilePath& other) const { return path_ == other.path_; }
  bool operator!=(const FilePath& other) const { return path_ != other.path_; }
  bool operator<(const FilePath& other) const { return path_ < other.path_; }

 private:
  void StripTrailingSeparatorsInternal();

  StringType path_;
};

std::ostream& operator<<(std::ostream& out, const FilePath& path);

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_FILES_FILE_PATH_H_
