// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_STRING_SPLIT_STRING_H_
#define WRENFOLD_UTIL_STRING_SPLIT_STRING_H_

#include <string>
#include <vector>

namespace wrenfold {

// Splits |string| at the first |delimiter|. Fails when there is none or when
// the part before it would be empty; the part after it may be empty.
bool SplitStringFirst(const std::string& string,
                      char delimiter,
                      std::string* left,
                      std::string* right);

// Every piece between delimiters, empty ones included, and always the piece
// after the last delimiter: "a,,b," gives "a", "", "b", "". An empty string
// gives no pieces.
std::vector<std::string> SplitString(const std::string& string,
                                     char delimiter);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_STRING_SPLIT_STRING_H_
