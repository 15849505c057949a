// Copyright 2026 The Wrenfold Authors

#include "util/test_support/log_capture.h"

#include <gtest/gtest.h>

namespace wrenfold {
namespace test {

LogCapture::LogCapture() : capturing_(true) {
  testing::internal::CaptureStderr();
}

LogCapture::~LogCapture() {
  // Ending an unread capture restores standard error and discards the text.
  if (capturing_)
    testing::internal::GetCapturedStderr();
}

std::vector<std::string> LogCapture::Messages() {
  std::vector<std::string> messages;
  if (!capturing_)
    return messages;
  capturing_ = false;
  const std::string text = testing::internal::GetCapturedStderr();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    // Example: "[1234:INFO] started" becomes "started". A line that starts with '[' but has no "]
    // " is kept whole.
    if (!line.empty() && line[0] == '[') {
      const size_t prefix_end = line.find("] ");
      if (prefix_end != std::string::npos)
        line.erase(0, prefix_end + 2);
    }
    messages.push_back(line);
    // A final newline adds no empty entry, since start then equals the text's size. Blank lines in
    // between are kept as empty strings.
    start = end + 1;
  }
  return messages;
}

}  // namespace test
}  // namespace wrenfold
