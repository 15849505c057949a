// Copyright 2026 The Wrenfold Authors

#include "util/string/split_string.h"

namespace wrenfold {

bool SplitStringFirst(const std::string& string,
                      char delimiter,
                      std::string* left,
                      std::string* right) {
  const size_t delimiter_pos = string.find(delimiter);
  // A delimiter at position 0 would leave left empty. npos means there is no delimiter.
  if (delimiter_pos == 0 || delimiter_pos == std::string::npos)
    return false;
  left->assign(string, 0, delimiter_pos);
  // When the delimiter is the last character, delimiter_pos + 1 equals size() and right becomes
  // empty.
  right->assign(string, delimiter_pos + 1);
  return true;
}

std::vector<std::string> SplitString(const std::string& string,
                                     char delimiter) {
  std::vector<std::string> pieces;
  // An empty input yields no pieces rather than one empty piece.
  if (string.empty())
    return pieces;
  size_t start = 0;
  while (true) {
    const size_t end = string.find(delimiter, start);
    if (end == std::string::npos) {
      pieces.push_back(string.substr(start));
      return pieces;
    }
    // Tracing ",": the delimiter is found at 0, so "" is pushed and start becomes 1. The next find
    // returns npos, so substr(1) pushes a second "".
    pieces.push_back(string.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace wrenfold
