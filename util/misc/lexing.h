// Copyright 2026 The Wrenfold Authors
//
// Small lexing steps over a moving character pointer, for parsing /proc
// files. Each moves |*input| only on success.

#ifndef WRENFOLD_UTIL_MISC_LEXING_H_
#define WRENFOLD_UTIL_MISC_LEXING_H_

namespace wrenfold {

// Moves past |pattern| if the text at |*input| begins with it.
bool AdvancePastPrefix(const char** input, const char* pattern);

// Reads a decimal number: an optional "-" (signed types only) and the run of
// ASCII digits after it, which must be non-empty and in the range of T.
// Defined for int, unsigned int, long and unsigned long.
template <typename T>
bool AdvancePastNumber(const char** input, T* value);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_LEXING_H_
