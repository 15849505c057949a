// Copyright 2026 The Wrenfold Authors

#include "util/posix/process_info.h"

#include <stdio.h>
#include <time.h>

#include "base/logging.h"
#include "util/linux/proc_stat_reader.h"
#include "util/misc/lexing.h"
#include "util/misc/time.h"

namespace wrenfold {

namespace {

// Reads |count| tab-separated IDs ("0\t0\t0\t0"), the form of the Uid and
// Gid lines.
template <typename T>
bool ReadTabSeparatedIDs(const char** line, T* const* ids, int count) {
  // Exactly |count| numbers are read, each one after the first preceded by a single tab. Anything
  // after the last number stays in |line| for the caller's trailing-data check. So five IDs where
  // four are expected is caught by the caller, while three fail here on the missing tab.
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !AdvancePastPrefix(line, "\t"))
      return false;
    unsigned int value;
    // Each number is read as unsigned int and only then stored as T.
    if (!AdvancePastNumber<unsigned int>(line, &value))
      return false;
    // A null slot still consumes its number, so the line is fully read even for an ID that is not
    // kept.
    if (ids[i])
      *ids[i] = value;
  }
  return true;
}

}  // namespace

// -1 in every ID field means not read yet. The start time begins uncomputed.
ProcessInfo::ProcessInfo()
    : connection_(nullptr),
      supplementary_groups_(),
      start_time_(),
      pid_(-1),
      ppid_(-1),
      uid_(static_cast<uid_t>(-1)),
      euid_(static_cast<uid_t>(-1)),
      suid_(static_cast<uid_t>(-1)),
      gid_(static_cast<gid_t>(-1)),
      egid_(static_cast<gid_t>(-1)),
      sgid_(static_cast<gid_t>(-1)),
      is_64_bit_(false),
      start_time_initialized_(StartTimeState::kNotYet) {}

ProcessInfo::~ProcessInfo() = default;

bool ProcessInfo::InitializeWithPtrace(PtraceConnection* connection) {
  // The connection, pid and width are stored before the status read, so they stay set even if
  // parsing fails. Later StartTime() and Arguments() calls read through this connection.
  connection_ = connection;
  pid_ = connection->GetProcessID();
  is_64_bit_ = connection->Is64Bit();

  // 32 bytes holds "/proc/", any int pid and "/status".
  char path[32];
  snprintf(path, sizeof(path), "/proc/%d/status", pid_);
  std::string contents;
  if (!connection->ReadFileContents(base::FilePath(path), &contents))
    return false;
  return ParseStatus(contents);
}

// Fields are written into the members as they are parsed, so a failure part way leaves earlier
// ones set. Each of the four recognized prefixes must appear exactly once. Other lines are
// skipped, but every line, including the last, must end in '\n'.
bool ProcessInfo::ParseStatus(const std::string& contents) {
  bool have_ppid = false;
  bool have_uids = false;
  bool have_gids = false;
  bool have_groups = false;

  size_t position = 0;
  while (position < contents.size()) {
    const size_t line_end = contents.find('\n', position);
    if (line_end == std::string::npos) {
      LOG(ERROR) << "format error: unterminated line at EOF";
      return false;
    }
    const char* line = contents.c_str() + position;
    const char* const newline = contents.c_str() + line_end;
    position = line_end + 1;

    // Each prefix includes its tab, so only an exact field name followed by a tab matches.
    if (AdvancePastPrefix(&line, "PPid:\t")) {
      if (have_ppid) {
        LOG(ERROR) << "format error: multiple PPid lines";
        return false;
      }
      if (!AdvancePastNumber<int>(&line, &ppid_)) {
        LOG(ERROR) << "format error: unrecognized PPid format";
        return false;
      }
      have_ppid = true;
    } else if (AdvancePastPrefix(&line, "Uid:\t")) {
      if (have_uids) {
        LOG(ERROR) << "format error: multiple Uid lines";
        return false;
      }
      // The status line carries four IDs; the fourth is consumed and discarded.
      uid_t* const ids[] = {&uid_, &euid_, &suid_, nullptr};
      if (!ReadTabSeparatedIDs(&line, ids, 4)) {
        LOG(ERROR) << "format error: unrecognized Uid format";
        return false;
      }
      have_uids = true;
    } else if (AdvancePastPrefix(&line, "Gid:\t")) {
      if (have_gids) {
        LOG(ERROR) << "format error: multiple Gid lines";
        return false;
      }
      gid_t* const ids[] = {&gid_, &egid_, &sgid_, nullptr};
      if (!ReadTabSeparatedIDs(&line, ids, 4)) {
        LOG(ERROR) << "format error: unrecognized Gid format";
        return false;
      }
      have_gids = true;
    } else if (AdvancePastPrefix(&line, "Groups:\t")) {
      if (have_groups) {
        LOG(ERROR) << "format error: multiple Groups lines";
        return false;
      }
      // The kernel ends the list with a space, so no groups is one space.
      if (!AdvancePastPrefix(&line, " ")) {
        // Without the leading space, groups are read as "number space" pairs until the newline.
        // "Groups:\t\n" runs no iteration. "4 27\n" fails because 27 has no space after it. " 4
        // \n" consumes the space and then fails the trailing-data check.
        while (line < newline) {
          unsigned int group;
          if (!AdvancePastNumber<unsigned int>(&line, &group) ||
              !AdvancePastPrefix(&line, " ")) {
            LOG(ERROR) << "format error: unrecognized Groups format";
            return false;
          }
          // The set collapses a group listed twice.
          supplementary_groups_.insert(group);
        }
      }
      have_groups = true;
    } else {
      // Unrecognized lines skip the trailing-data check below.
      continue;
    }

    // A recognized value must run exactly to the newline. A trailing space, as in "PPid:\t17 \n",
    // is rejected.
    if (line != newline) {
      LOG(ERROR) << "format error: unconsumed trailing data";
      return false;
    }
  }

  // A status file lacking any of the four fields is rejected even if every line parsed.
  if (!have_ppid || !have_uids || !have_gids || !have_groups) {
    LOG(ERROR) << "format error: missing fields";
    return false;
  }
  return true;
}

std::set<gid_t> ProcessInfo::AllGroups() const {
  // The real, effective and saved group IDs are merged into the set, so any that equal each other
  // or a supplementary group appear once.
  std::set<gid_t> all_groups = supplementary_groups_;
  all_groups.insert(gid_);
  all_groups.insert(egid_);
  all_groups.insert(sgid_);
  return all_groups;
}

bool ProcessInfo::StartTime(timeval* start_time) const {
  // The state moves to kInProgress before the attempt and becomes kValid only on success. A
  // failure therefore leaves kInProgress, and later calls return false without reading again. The
  // cached fields are mutable so this const method can fill them.
  if (start_time_initialized_ == StartTimeState::kNotYet) {
    start_time_initialized_ = StartTimeState::kInProgress;
    ProcStatReader reader;
    timespec boot_time_spec;
    if (reader.Initialize(connection_, pid_) &&
        GetBootTime(&boot_time_spec)) {
      timeval boot_time;
      // The boot time is converted to a timeval so the stat reader can add the process's offset
      // from boot to it.
      TimespecToTimeval(boot_time_spec, &boot_time);
      if (reader.StartTime(boot_time, &start_time_))
        start_time_initialized_ = StartTimeState::kValid;
    }
  }
  if (start_time_initialized_ != StartTimeState::kValid)
    return false;
  *start_time = start_time_;
  return true;
}

// The cmdline file is read anew on each call, not cached.
bool ProcessInfo::Arguments(std::vector<std::string>* argv) const {
  char path[32];
  snprintf(path, sizeof(path), "/proc/%d/cmdline", pid_);
  std::string contents;
  if (!connection_->ReadFileContents(base::FilePath(path), &contents))
    return false;

  std::vector<std::string> local_argv;
  size_t position = 0;
  // Every argument must end in a NUL. Two NULs in a row give an empty argument, and an empty file
  // gives an empty list.
  while (position < contents.size()) {
    const size_t nul = contents.find('\0', position);
    if (nul == std::string::npos) {
      LOG(ERROR) << "format error";
      return false;
    }
    local_argv.emplace_back(contents, position, nul - position);
    position = nul + 1;
  }
  // Results go into |argv| only after the whole file parsed, so a format error leaves the caller's
  // vector unchanged.
  argv->swap(local_argv);
  return true;
}

}  // namespace wrenfold
