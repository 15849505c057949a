// Copyright 2026 The Wrenfold Authors
//
// printf-style formatting into std::string. A result that would need more
// than 32 MiB is dropped (nothing is appended). errno is left as it was.

#ifndef WRENFOLD_BASE_STRINGS_STRINGPRINTF_H_
#define WRENFOLD_BASE_STRINGS_STRINGPRINTF_H_

#include <stdarg.h>

#include <string>

namespace wrenfold::base {

std::string StringPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

void StringAppendF(std::string* dst, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void StringAppendV(std::string* dst, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_STRINGS_STRINGPRINTF_H_
