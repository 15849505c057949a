// Copyright 2026 The Wrenfold Authors

#include "base/logging.h"

#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <iomanip>

namespace wrenfold::logging {
namespace {

// Read by every Flush; only InitLogging writes it.
LoggingDestination g_logging_destination = LOG_DEFAULT;

// Indexed by severities 0 to 4; Init handles values outside that range.
const char* const kSeverityNames[] = {"INFO", "WARNING", "ERROR",
                                      "ERROR_REPORT", "FATAL"};

// Message text comes partly from outside (paths, annotation keys); control
// characters in it are escaped so that no input can start a forged line.
std::string EscapeControlCharacters(const std::string& text, size_t start) {
  // The prefix up to |start| is copied as it is; only the caller's text is escaped.
  std::string out(text, 0, start);
  out.reserve(text.size());
  for (size_t i = start; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[5];
      // Each control byte becomes four characters, such as "\x0a" for a newline; the fifth byte of
      // |escaped| holds the terminating NUL. Bytes from 0x80 up pass through unchanged.
      snprintf(escaped, sizeof(escaped), "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool InitLogging(const LoggingSettings& settings) {
  g_logging_destination = settings.logging_dest;
  return true;
}

void BreakDebugger() {
  asm volatile("int3");
  __builtin_trap();
}

LogMessage::LogMessage(const char* function,
                       const char* file_path,
                       int line,
                       LogSeverity severity)
    : file_path_(file_path), message_start_(0), line_(line), severity_(severity) {
  Init(function);
}

LogMessage::LogMessage(const char* function,
                       const char* file_path,
                       int line,
                       std::string* result)
    : file_path_(file_path),
      message_start_(0),
      line_(line),
      severity_(LOG_FATAL) {
  Init(function);
  // The condition text is now in the stream, so the owned string is freed here.
  stream_ << "Check failed: " << *result << ". ";
  delete result;
}

LogMessage::~LogMessage() {
  Flush();
}

void LogMessage::Init(const char* /*function*/) {
  const char* slash = strrchr(file_path_, '/');
  const char* file_name = slash ? slash + 1 : file_path_;

  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);

  // The fill is set back to a space so that a setw used later in the message text pads with
  // spaces, not zeros.
  stream_ << '[' << getpid() << ':' << syscall(SYS_gettid) << ':'
          << std::setfill('0') << std::setw(4) << local.tm_year + 1900
          << std::setw(2) << local.tm_mon + 1 << std::setw(2) << local.tm_mday
          << ',' << std::setw(2) << local.tm_hour << std::setw(2)
          << local.tm_min << std::setw(2) << local.tm_sec << '.'
          << std::setw(6) << tv.tv_usec << ':' << std::setfill(' ');
  if (severity_ >= 0 && severity_ < LOG_NUM_SEVERITIES) {
    stream_ << kSeverityNames[severity_];
  } else if (severity_ < 0) {
    // Negative severities are verbose levels: VLOG(2) passes -2 and prints "VERBOSE2".
    stream_ << "VERBOSE" << -severity_;
  } else {
    stream_ << "UNKNOWN";
  }
  stream_ << ' ' << file_name << ':' << line_ << "] ";
  // Marks where the caller's text will begin, so Flush escapes only that part.
  message_start_ = stream_.str().size();
}

void LogMessage::Flush() {
  // Subclass destructors call Flush before the base destructor calls it again; this check keeps
  // the line to a single write.
  if (flushed_)
    return;
  flushed_ = true;
  if (g_logging_destination & LOG_TO_STDERR) {
    std::string line =
        EscapeControlCharacters(stream_.str(), message_start_) + "\n";
    fprintf(stderr, "%s", line.c_str());
    fflush(stderr);
  }
  // A fatal message stops the process even when the destination leaves out standard error.
  if (severity_ == LOG_FATAL)
    BreakDebugger();
}

LogMessageFatal::~LogMessageFatal() {
  Flush();
  // Reached only if the message was built with a non-fatal severity; the process still stops.
  BreakDebugger();
}

ErrnoLogMessage::ErrnoLogMessage(const char* function,
                                 const char* file_path,
                                 int line,
                                 LogSeverity severity,
                                 int err)
    : LogMessage(function, file_path, line, severity), err_(err) {}

ErrnoLogMessage::~ErrnoLogMessage() {
  // The errno suffix goes in before flushing so that it lands on the same line.
  AppendError();
  Flush();
}

void ErrnoLogMessage::AppendError() {
  stream() << ": " << base::safe_strerror(err_) << " (" << err_ << ")";
}

ErrnoLogMessageFatal::~ErrnoLogMessageFatal() {
  AppendError();
  Flush();
  BreakDebugger();
}

}  // namespace wrenfold::logging

namespace wrenfold::base {

void safe_strerror_r(int err, char* buf, size_t len) {
  if (!buf || len == 0)
    return;
  // The GNU strerror_r may return a static string instead of filling |buf|.
  char* result = strerror_r(err, buf, len);
  if (result != buf) {
    // Copies at most len - 1 bytes and terminates them, so a long static message is truncated.
    strncpy(buf, result, len - 1);
    buf[len - 1] = '\0';
  }
}

std::string safe_strerror(int err) {
  char buf[256];
  safe_strerror_r(err, buf, sizeof(buf));
  return std::string(buf);
}

}  // namespace wrenfold::base
