// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_POSIX_PROCESS_INFO_H_
#define WRENFOLD_UTIL_POSIX_PROCESS_INFO_H_

#include <sys/time.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "util/linux/ptrace_connection.h"

namespace wrenfold {

// Identity, parent, credentials, start time and arguments of a traced
// process, from its /proc status, stat and cmdline files.
class ProcessInfo {
 public:
  ProcessInfo();
  ProcessInfo(const ProcessInfo&) = delete;
  ProcessInfo& operator=(const ProcessInfo&) = delete;
  ~ProcessInfo();

  // Reads the status file through |connection|, which must outlive this
  // object. The accessors below are valid only after this succeeded.
  bool InitializeWithPtrace(PtraceConnection* connection);

  pid_t ProcessID() const { return pid_; }
  pid_t ParentProcessID() const { return ppid_; }
  uid_t RealUserID() const { return uid_; }
  uid_t EffectiveUserID() const { return euid_; }
  uid_t SavedUserID() const { return suid_; }
  gid_t RealGroupID() const { return gid_; }
  gid_t EffectiveGroupID() const { return egid_; }
  gid_t SavedGroupID() const { return sgid_; }

  std::set<gid_t> SupplementaryGroups() const { return supplementary_groups_; }

  // The supplementary groups and the real, effective and saved group IDs.
  std::set<gid_t> AllGroups() const;

  // Linux does not say whether a process changed its privileges.
  bool DidChangePrivileges() const { return false; }

  bool Is64Bit() const { return is_64_bit_; }

  // The wall-clock start time, computed on the first call. A failed first
  // computation is not repeated.
  bool StartTime(timeval* start_time) const;

  // The process's command-line arguments.
  bool Arguments(std::vector<std::string>* argv) const;

 private:
  enum class StartTimeState { kNotYet, kInProgress, kValid };

  bool ParseStatus(const std::string& contents);

  PtraceConnection* connection_;  // not owned
  std::set<gid_t> supplementary_groups_;
  mutable timeval start_time_;
  pid_t pid_;
  pid_t ppid_;
  uid_t uid_;
  uid_t euid_;
  uid_t suid_;
  gid_t gid_;
  gid_t egid_;
  gid_t sgid_;
  bool is_64_bit_;
  mutable StartTimeState start_time_initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_POSIX_PROCESS_INFO_H_
