// Copyright 2026 The Wrenfold Authors

#include "base/strings/stringprintf.h"

#include <errno.h>
#include <stdio.h>

#include <memory>

namespace wrenfold::base {

namespace {

// Most results fit here and need no heap buffer.
constexpr size_t kStackBufferSize = 1024;

// A larger result is taken as a formatting mistake, not data.
constexpr size_t kMaxFormattedSize = 32 * 1024 * 1024;

// Restores the caller's errno on every way out.
class ScopedErrnoSaver {
 public:
  ScopedErrnoSaver() : saved_(errno) {}
  ScopedErrnoSaver(const ScopedErrnoSaver&) = delete;
  ScopedErrnoSaver& operator=(const ScopedErrnoSaver&) = delete;
  ~ScopedErrnoSaver() { errno = saved_; }

 private:
  const int saved_;
};

}  // namespace

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  ScopedErrnoSaver errno_saver;

  // The first pass formats into the stack buffer; later ones into a heap
  // buffer sized from what the previous pass reported.
  char stack_buf[kStackBufferSize];
  std::unique_ptr<char[]> mem_buf;
  char* buffer = stack_buf;
  size_t mem_length = sizeof(stack_buf);
  while (true) {
    va_list ap_copy;
    va_copy(ap_copy, ap);
    errno = 0;
    const int result = vsnprintf(buffer, mem_length, format, ap_copy);
    va_end(ap_copy);
    if (result >= 0 && static_cast<size_t>(result) < mem_length) {
      dst->append(buffer, static_cast<size_t>(result));
      return;
    }

    if (result < 0) {
      // Some formatters report "too small" as an error without a size;
      // any other error is final.
      if (errno != 0 && errno != EOVERFLOW)
        return;
      mem_length *= 2;
    } else {
      mem_length = static_cast<size_t>(result) + 1;
    }
    if (mem_length > kMaxFormattedSize)
      return;

    mem_buf.reset(new char[mem_length]);
    buffer = mem_buf.get();
  }
}

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

}  // namespace wrenfold::base
