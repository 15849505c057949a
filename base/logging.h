// Copyright 2026 The Wrenfold Authors
//
// Single-line logging to standard error and the fatal invariant checks.
// Every line carries "[pid:tid:YYYYMMDD,HHMMSS.uuuuuu:SEVERITY file:line] ".

#ifndef WRENFOLD_BASE_LOGGING_H_
#define WRENFOLD_BASE_LOGGING_H_

#include <errno.h>

#include <sstream>
#include <string>

namespace wrenfold::logging {

using LogSeverity = int;
constexpr LogSeverity LOG_VERBOSE = -1;
constexpr LogSeverity LOG_INFO = 0;
constexpr LogSeverity LOG_WARNING = 1;
constexpr LogSeverity LOG_ERROR = 2;
constexpr LogSeverity LOG_ERROR_REPORT = 3;
constexpr LogSeverity LOG_FATAL = 4;
constexpr LogSeverity LOG_NUM_SEVERITIES = 5;
// Debug-only fatality is off: a DFATAL message is an error.
constexpr LogSeverity LOG_DFATAL = LOG_ERROR;

enum LoggingDestination : unsigned {
  LOG_NONE = 0,
  LOG_TO_FILE = 1 << 0,
  LOG_TO_SYSTEM_DEBUG_LOG = 1 << 1,
  LOG_TO_STDERR = 1 << 2,
  LOG_TO_ALL = LOG_TO_FILE | LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR,
  LOG_DEFAULT = LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR,
};

struct LoggingSettings {
  LoggingDestination logging_dest = LOG_DEFAULT;
};

// Stores the global destination. Called once, before other threads exist.
bool InitLogging(const LoggingSettings& settings);

// One message being composed. The prefix is written on construction; the
// whole line is written to standard error by the destructor.
class LogMessage {
 public:
  LogMessage(const char* function,
             const char* file_path,
             int line,
             LogSeverity severity);
  // Starts a fatal "Check failed: " message. Takes ownership of |result|.
  LogMessage(const char* function,
             const char* file_path,
             int line,
             std::string* result);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  virtual ~LogMessage();

  std::ostream& stream() { return stream_; }

 protected:
  // Writes the finished line. Subclasses append to the stream first.
  void Flush();

 private:
  void Init(const char* function);

  std::ostringstream stream_;
  const char* file_path_;
  size_t message_start_;
  const int line_;
  LogSeverity severity_;
  bool flushed_ = false;
};

class LogMessageFatal final : public LogMessage {
 public:
  using LogMessage::LogMessage;
  [[noreturn]] ~LogMessageFatal() override;
};

// Appends ": <strerror(err)> (<err>)" when written.
class ErrnoLogMessage : public LogMessage {
 public:
  ErrnoLogMessage(const char* function,
                  const char* file_path,
                  int line,
                  LogSeverity severity,
                  int err);
  ~ErrnoLogMessage() override;

 protected:
  void AppendError();

 private:
  const int err_;
};

class ErrnoLogMessageFatal final : public ErrnoLogMessage {
 public:
  using ErrnoLogMessage::ErrnoLogMessage;
  [[noreturn]] ~ErrnoLogMessageFatal() override;
};

// Turns a stream expression into void so it fits the ternary in the macros.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

// Stops the process with a breakpoint trap (and an illegal instruction should
// that return).
[[noreturn]] void BreakDebugger();

// Builds the "a (x vs. y)" text of a failed comparison check, or null.
template <typename A, typename B, typename Op>
std::string* MakeCheckOpString(const A& a, const B& b, Op op, const char* text) {
  if (op(a, b))
    return nullptr;
  std::ostringstream ss;
  ss << text << " (" << a << " vs. " << b << ")";
  return new std::string(ss.str());
}

}  // namespace wrenfold::logging

namespace wrenfold::base {

// The description of |err| from strerror_r, at most 255 bytes.
std::string safe_strerror(int err);
void safe_strerror_r(int err, char* buf, size_t len);

}  // namespace wrenfold::base

#define WRENFOLD_LOG_STREAM(severity)                                       \
  ::wrenfold::logging::LogMessage(__func__, __FILE__, __LINE__, ::wrenfold::logging::LOG_##severity) \
      .stream()
#define WRENFOLD_PLOG_STREAM(severity)                                     \
  ::wrenfold::logging::ErrnoLogMessage(__func__, __FILE__, __LINE__,                 \
                             ::wrenfold::logging::LOG_##severity, errno)             \
      .stream()

#define LOG(severity) WRENFOLD_LOG_STREAM(severity)
#define PLOG(severity) WRENFOLD_PLOG_STREAM(severity)
#define LOG_IF(severity, condition) \
  !(condition) ? (void)0 : ::wrenfold::logging::LogMessageVoidify() & LOG(severity)
#define PLOG_IF(severity, condition) \
  !(condition) ? (void)0 : ::wrenfold::logging::LogMessageVoidify() & PLOG(severity)
#define VLOG(level)                                                         \
  ::wrenfold::logging::LogMessage(__func__, __FILE__, __LINE__, -(level)).stream()

#define CHECK(condition)                                                  \
  (condition) ? (void)0                                                   \
              : ::wrenfold::logging::LogMessageVoidify() &                          \
                    ::wrenfold::logging::LogMessageFatal(                           \
                        __func__, __FILE__, __LINE__,                     \
                        new std::string(#condition))                      \
                        .stream()
#define PCHECK(condition)                                                 \
  (condition) ? (void)0                                                   \
              : ::wrenfold::logging::LogMessageVoidify() &                          \
                    ::wrenfold::logging::ErrnoLogMessageFatal(                      \
                        __func__, __FILE__, __LINE__, ::wrenfold::logging::LOG_FATAL, \
                        errno)                                            \
                            .stream()                                     \
                        << "Check failed: " #condition ". "

#define WRENFOLD_CHECK_OP(a, b, op, text)                                   \
  if (std::string* _wf_check_result = ::wrenfold::logging::MakeCheckOpString(         \
          (a), (b), [](const auto& x, const auto& y) { return x op y; },    \
          text))                                                            \
  ::wrenfold::logging::LogMessageFatal(__func__, __FILE__, __LINE__, _wf_check_result) \
      .stream()

#define CHECK_EQ(a, b) WRENFOLD_CHECK_OP(a, b, ==, #a " == " #b)
#define CHECK_NE(a, b) WRENFOLD_CHECK_OP(a, b, !=, #a " != " #b)
#define CHECK_LE(a, b) WRENFOLD_CHECK_OP(a, b, <=, #a " <= " #b)
#define CHECK_LT(a, b) WRENFOLD_CHECK_OP(a, b, <, #a " < " #b)
#define CHECK_GE(a, b) WRENFOLD_CHECK_OP(a, b, >=, #a " >= " #b)
#define CHECK_GT(a, b) WRENFOLD_CHECK_OP(a, b, >, #a " > " #b)

// Debug-only checks are compiled out: the condition is never evaluated.
#define DCHECK(condition) \
  while (false && (condition)) ::wrenfold::logging::LogMessageVoidify() & LOG(INFO)
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
#define DCHECK_NE(a, b) DCHECK((a) != (b))
#define DCHECK_LE(a, b) DCHECK((a) <= (b))
#define DCHECK_LT(a, b) DCHECK((a) < (b))
#define DCHECK_GE(a, b) DCHECK((a) >= (b))
#define DCHECK_GT(a, b) DCHECK((a) > (b))
#define DPCHECK(condition) DCHECK(condition)
#define NOTREACHED()                                                 \
  ::wrenfold::logging::LogMessageFatal(__func__, __FILE__, __LINE__,           \
                             ::wrenfold::logging::LOG_FATAL)                   \
          .stream()                                                  \
      << "NOTREACHED hit. "

#endif  // WRENFOLD_BASE_LOGGING_H_
