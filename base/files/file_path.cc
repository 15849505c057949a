// Copyright 2026 The Wrenfold Authors

#include "base/files/file_path.h"

#include <string.h>

#include <string_view>

namespace wrenfold::base {

namespace {

// Keeps the bytes before the first NUL, so "dir/file\0.dmp" becomes "dir/file"; the constructor
// and Append both pass their input through it.
std::string CutAtNul(const std::string& s) {
  size_t nul = s.find('\0');
  return nul == std::string::npos ? s : s.substr(0, nul);
}

}  // namespace

FilePath::FilePath(const StringType& path) : path_(CutAtNul(path)) {}

bool FilePath::IsAbsolute() const {
  return !path_.empty() && IsSeparator(path_[0]);
}

void FilePath::StripTrailingSeparatorsInternal() {
  // A path of exactly two separators keeps both: "//" may name something
  // other than "/". Three or more collapse to one.
  size_t start = 1;
  size_t last_stripped = std::string::npos;
  for (size_t pos = path_.size(); pos > start && IsSeparator(path_[pos - 1]);
       --pos) {
    // Each trailing separator is cut unless that would leave exactly two leading ones: "a//" loses
    // both; "///" loses one at pos 3 and, with last_stripped then 3, one more at pos 2, giving
    // "/"; "//" stays as it is.
    if (pos != start + 1 || last_stripped == start + 2 ||
        !IsSeparator(path_[start - 1])) {
      path_.resize(pos - 1);
      last_stripped = pos;
    }
  }
}

FilePath FilePath::DirName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  std::string& p = new_path.path_;
  size_t last_separator = p.find_last_of(kSeparators);
  // A bare name or an empty path has no separator; its parent becomes "." below.
  if (last_separator == std::string::npos) {
    p.clear();
  } else if (last_separator == 0) {
    p.resize(1);
  } else if (last_separator == 1 && IsSeparator(p[0])) {
    p.resize(2);
  } else if (p.find_first_not_of(kSeparators) > last_separator) {
    // Three or more leading separators and then one component ("///x"):
    // such a run means the root, unlike exactly two.
    p.resize(1);
  } else {
    // "a//b" becomes "a/" here, and the second strip then gives "a".
    p.resize(last_separator);
  }
  new_path.StripTrailingSeparatorsInternal();
  if (p.empty())
    p.assign(1, kExtensionSeparator);  // "."
  return new_path;
}

FilePath FilePath::BaseName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  std::string& p = new_path.path_;
  size_t last_separator = p.find_last_of(kSeparators);
  // A separator still in last place means a root such as "/" or "//", which is returned unchanged.
  if (last_separator != std::string::npos && last_separator < p.size() - 1)
    p.erase(0, last_separator + 1);
  return new_path;
}

FilePath::StringType FilePath::FinalExtension() const {
  const FilePath base_name = BaseName();
  const std::string_view base = base_name.path_;
  if (base == kCurrentDirectory || base == kParentDirectory)
    return StringType();
  size_t dot = base.rfind(kExtensionSeparator);
  if (dot == StringType::npos)
    return StringType();
  // The extension runs from the last dot, dot included: "r.tar.gz" gives ".gz", and ".hidden"
  // gives the whole name.
  return StringType(base.substr(dot));
}

FilePath FilePath::RemoveFinalExtension() const {
  StringType extension = FinalExtension();
  if (extension.empty())
    return *this;
  // Cuts the extension's length from the end of the full path, so "dir/u.lock" gives "dir/u".
  return FilePath(path_.substr(0, path_.size() - extension.size()));
}

FilePath FilePath::Append(const StringType& component) const {
  StringType appended = CutAtNul(component);
  // "." plus "y" is "y", and "." plus "" is the empty path.
  if (path_ == kCurrentDirectory)
    return FilePath(appended);
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  // No separator is added after an empty part, or after a root such as "/" or "//" that stripping
  // leaves ending in one; "d//" plus "y" becomes "d/y".
  if (!appended.empty() && !new_path.path_.empty() &&
      !IsSeparator(new_path.path_.back())) {
    new_path.path_.append(kSeparators);
  }
  new_path.path_.append(appended);
  return new_path;
}

FilePath FilePath::Append(const FilePath& component) const {
  return Append(component.value());
}

std::ostream& operator<<(std::ostream& out, const FilePath& path) {
  return out << path.value();
}

}  // namespace wrenfold::base
