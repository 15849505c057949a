// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_BASE_STRINGS_PATTERN_H_
#define WRENFOLD_BASE_STRINGS_PATTERN_H_

#include <string_view>

namespace wrenfold::base {

// Wildcard match of UTF-8 text: "*" matches any run of characters (also
// none), "?" matches zero or one character, and "\" makes the next pattern
// character literal. Characters are compared as code points; an ill-formed
// UTF-8 sequence never equals anything.
//
// The match is greedy and never backtracks: each literal segment is matched
// at the first position its preceding wildcards allow, and later segments
// must fit behind it.
bool MatchPattern(std::string_view string, std::string_view pattern);

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_STRINGS_PATTERN_H_
