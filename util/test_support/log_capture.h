// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_LOG_CAPTURE_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_LOG_CAPTURE_H_

#include <string>
#include <vector>

namespace wrenfold {
namespace test {

// Captures everything written to standard error (descriptor 2) from
// construction until Messages() is called, and splits it into log lines.
class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  // Ends the capture and returns the text of each line after the log prefix
  // ("[...] "). A line without a prefix is returned whole.
  std::vector<std::string> Messages();

 private:
  bool capturing_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_LOG_CAPTURE_H_
