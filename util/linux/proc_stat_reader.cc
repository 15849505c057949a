// Copyright 2026 The Wrenfold Authors

#include "util/linux/proc_stat_reader.h"

#include <stdio.h>
#include <unistd.h>

#include "base/logging.h"
#include "util/misc/lexing.h"

namespace wrenfold {

namespace {

// Clock ticks per second, read once. 0 when sysconf failed (logged once).
long ClockTicksPerSecond() {
  // The static initializer runs once, so sysconf is called and its failure logged only once. A
  // failure is cached as 0.
  static const long ticks = [] {
    const long result = sysconf(_SC_CLK_TCK);
    if (result <= 0) {
      PLOG(ERROR) << "sysconf";
      return 0L;
    }
    return result;
  }();
  return ticks;
}

// Converts clock ticks to a time.
bool TicksToTimeval(unsigned long ticks, timeval* time) {
  const long hz = ClockTicksPerSecond();
  // With no valid tick rate, ticks cannot be converted, and every time read fails.
  if (hz <= 0)
    return false;
  time->tv_sec = static_cast<time_t>(ticks / hz);
  // For example, with hz = 100 and ticks = 250: 250 / 100 = 2 s, and (250 % 100) * 10000 = 500000
  // µs.
  time->tv_usec = static_cast<suseconds_t>((ticks % hz) * (1000000 / hz));
  return true;
}

}  // namespace

ProcStatReader::ProcStatReader()
    : contents_(), third_column_position_(0), initialized_(false) {}

ProcStatReader::~ProcStatReader() = default;

bool ProcStatReader::Initialize(PtraceConnection* connection, pid_t tid) {
  // Cleared first, so a failed call leaves the reader unusable instead of keeping positions from
  // an earlier line.
  initialized_ = false;
  // The thread's own line: /proc/<tid>/stat, even for a thread that is not
  // the leader, describes the whole process (its times summed over every
  // thread), so a sum over threads would count the process once per thread.
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/task/%d/stat",
           connection->GetProcessID(), tid);
  if (!connection->ReadFileContents(base::FilePath(path), &contents_))
    return false;

  // The last ')' is searched for because the name may itself hold ')'. In "4243 (a) b (c)) S", the
  // name ends just before " S".
  const size_t paren = contents_.rfind(')');
  if (paren == std::string::npos) {
    LOG(ERROR) << "format error";
    return false;
  }
  const size_t space = contents_.find(' ', paren);
  // There must be at least one byte after that space, so "4243 (name) " fails.
  if (space == std::string::npos || space + 1 >= contents_.size()) {
    LOG(ERROR) << "format error";
    return false;
  }
  third_column_position_ = space + 1;
  initialized_ = true;
  return true;
}

bool ProcStatReader::FindColumn(int index, const char** column) const {
  // Columns 0 and 1, the ID and the name, come before third_column_position_, so they cannot be
  // reached this way.
  if (!initialized_ || index < 2) {
    LOG(ERROR) << "format error";
    return false;
  }
  size_t position = third_column_position_;
  // Each pass skips one column by its single space separator. Column 13 takes 11 passes from
  // column 2.
  for (int i = 2; i < index; ++i) {
    position = contents_.find(' ', position);
    if (position == std::string::npos || ++position >= contents_.size()) {
      LOG(ERROR) << "format error";
      return false;
    }
  }
  *column = contents_.c_str() + position;
  return true;
}

template <typename T>
bool ProcStatReader::ReadNumberAtIndex(int index, T* value) const {
  const char* column;
  if (!FindColumn(index, &column))
    return false;
  // The column found must start with a number of type T. A column such as "x" fails here and is
  // logged.
  if (!AdvancePastNumber<T>(&column, value)) {
    LOG(ERROR) << "format error";
    return false;
  }
  return true;
}

bool ProcStatReader::ReadTimeAtIndex(int index, timeval* time) const {
  unsigned long ticks;
  return ReadNumberAtIndex(index, &ticks) && TicksToTimeval(ticks, time);
}

bool ProcStatReader::Name(std::string* name) const {
  if (!initialized_) {
    LOG(ERROR) << "format error";
    return false;
  }
  // Initialize() found the last ')'; the name cannot hold a newline, so
  // the line's first '(' opens it.
  const size_t open = contents_.find('(');
  const size_t close = contents_.rfind(')');
  // This check fails when there is no '(' at all, or when the first '(' does not come before the
  // last ')'.
  if (open == std::string::npos || open >= close) {
    LOG(ERROR) << "format error";
    return false;
  }
  // For example, "(a) b (c))" yields "a) b (c)".
  name->assign(contents_, open + 1, close - open - 1);
  return true;
}

bool ProcStatReader::SchedulingValues(int* policy,
                                      int* static_priority,
                                      int* nice) const {
  // Columns: nice 18, rt_priority 39, policy 40.
  unsigned int rt_priority;
  unsigned int sched_policy;
  long nice_value;
  // All three columns are read before anything is assigned, so the outputs stay untouched if any
  // column is missing.
  if (!ReadNumberAtIndex(18, &nice_value) ||
      !ReadNumberAtIndex(39, &rt_priority) ||
      !ReadNumberAtIndex(40, &sched_policy)) {
    return false;
  }
  *nice = static_cast<int>(nice_value);
  *static_priority = static_cast<int>(rt_priority);
  *policy = static_cast<int>(sched_policy);
  return true;
}

bool ProcStatReader::UserCPUTime(timeval* user_time) const {
  return ReadTimeAtIndex(13, user_time);
}

bool ProcStatReader::SystemCPUTime(timeval* system_time) const {
  return ReadTimeAtIndex(14, system_time);
}

bool ProcStatReader::StartTime(const timeval& boot_time,
                               timeval* start_time) const {
  timeval after_boot;
  if (!ReadTimeAtIndex(21, &after_boot))
    return false;
  // Each tv_usec is below 1000000, so their sum is below 2000000 and one carry is enough. For
  // example, 1000.700000 + 10.500000 gives 1010 s and 1200000 µs, which carries to 1011.200000.
  start_time->tv_sec = boot_time.tv_sec + after_boot.tv_sec;
  start_time->tv_usec = boot_time.tv_usec + after_boot.tv_usec;
  if (start_time->tv_usec > 999999) {
    ++start_time->tv_sec;
    start_time->tv_usec -= 1000000;
  }
  return true;
}

}  // namespace wrenfold
