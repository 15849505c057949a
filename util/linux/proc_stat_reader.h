// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_PROC_STAT_READER_H_
#define WRENFOLD_UTIL_LINUX_PROC_STAT_READER_H_

#include <stddef.h>
#include <sys/time.h>
#include <sys/types.h>

#include <string>

#include "util/linux/ptrace_connection.h"

namespace wrenfold {

// Reads a thread's /proc stat line: its name, times and scheduling values,
// all from one read.
class ProcStatReader {
 public:
  ProcStatReader();
  ProcStatReader(const ProcStatReader&) = delete;
  ProcStatReader& operator=(const ProcStatReader&) = delete;
  ~ProcStatReader();

  // Reads the stat line of thread |tid| through |connection|.
  bool Initialize(PtraceConnection* connection, pid_t tid);

  // The thread's name (comm): between the first '(' and the last ')', as it
  // may hold parentheses and spaces of its own.
  bool Name(std::string* name) const;

  // The scheduling policy, the real-time (static) priority and the nice
  // value, as sched_getscheduler(), sched_getparam() and getpriority() give
  // them.
  bool SchedulingValues(int* policy, int* static_priority, int* nice) const;

  // CPU time spent in user mode (utime).
  bool UserCPUTime(timeval* user_time) const;

  // CPU time spent in kernel mode (stime).
  bool SystemCPUTime(timeval* system_time) const;

  // The wall-clock start time, from the start time after boot (starttime)
  // added to |boot_time|.
  bool StartTime(const timeval& boot_time, timeval* start_time) const;

 private:
  // Finds the start of column |index| (counted from 0, the process ID), at
  // least 2.
  bool FindColumn(int index, const char** column) const;

  // Reads column |index| as an integer.
  template <typename T>
  bool ReadNumberAtIndex(int index, T* value) const;

  // Reads column |index| as clock ticks and converts them.
  bool ReadTimeAtIndex(int index, timeval* time) const;

  std::string contents_;
  // Index of the state column: after the name's last ')' and one space. The
  // name may hold spaces and parentheses of its own.
  size_t third_column_position_;
  bool initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_PROC_STAT_READER_H_
