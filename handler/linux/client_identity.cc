// Copyright 2026 The Wrenfold Authors

#include "handler/linux/client_identity.h"

#include <stdio.h>

#include <charconv>
#include <string>
#include <system_error>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "util/file/file_io.h"
#include "util/linux/ptrace_connection.h"

namespace wrenfold {
namespace {

// The most bytes of a /proc status or stat file read; both are far smaller.
constexpr size_t kMaxProcFileSize = 64 * 1024;

// Reads /proc/PID/|name| directly, or through |connection| when it is not
// null (a broker runs as the client and may read what the handler may not).
bool ReadProcFileWith(pid_t pid,
                      const char* name,
                      std::string* contents,
                      PtraceConnection* connection) {
  const base::FilePath path("/proc/" + std::to_string(pid) + "/" + name);
  if (connection) {
    if (!connection->ReadFileContents(path, contents))
      return false;
    if (contents->size() > kMaxProcFileSize)
      contents->resize(kMaxProcFileSize);
    return true;
  }
  ScopedFileHandle file(OpenFileForRead(path));
  if (!file.is_valid())
    return false;
  contents->resize(kMaxProcFileSize);
  const FileOperationResult size =
      ReadFileUntil(file.get(), contents->data(), contents->size());
  if (size < 0)
    return false;
  contents->resize(static_cast<size_t>(size));
  return true;
}

// The four IDs of the status line that starts with |key| ("Uid:", "Gid:"):
// real, effective, saved and file system.
bool ParseIds(const std::string& status, const char* key, unsigned long ids[4]) {
  const std::string prefix = std::string("\n") + key;
  const size_t at = status.find(prefix);
  if (at == std::string::npos)
    return false;
  return sscanf(status.c_str() + at + prefix.size(), "%lu %lu %lu %lu", &ids[0],
                &ids[1], &ids[2], &ids[3]) == 4;
}

}  // namespace

bool ParseProcessStartTime(const std::string& stat, uint64_t* start_time) {
  // The name may hold spaces and parentheses: fields are counted from the
  // last ")". The start time is field 22; the state after ")" is field 3.
  // A line cut short anywhere (the process went away while it was read) has
  // no start time.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos)
    return false;
  size_t space = name_end + 1;  // before field 3
  for (int field = 3; field < 22; ++field) {
    if (space >= stat.size())
      return false;
    space = stat.find(' ', space + 1);
    if (space == std::string::npos)
      return false;
  }
  const char* const begin = stat.data() + space + 1;
  const char* const end = stat.data() + stat.size();
  uint64_t value;
  const std::from_chars_result result = std::from_chars(begin, end, value);
  if (result.ec != std::errc() || result.ptr == begin)
    return false;
  *start_time = value;
  return true;
}

bool ParseProcessCredentials(const std::string& status,
                             unsigned long uids[4],
                             unsigned long gids[4]) {
  // Each key is looked for at the start of a line, the first line included.
  const std::string lines = "\n" + status;
  return ParseIds(lines, "Uid:", uids) && ParseIds(lines, "Gid:", gids);
}

namespace {

bool ReadStartTime(pid_t pid,
                   uint64_t* start_time,
                   PtraceConnection* connection) {
  std::string stat;
  return ReadProcFileWith(pid, "stat", &stat, connection) &&
         ParseProcessStartTime(stat, start_time);
}

// What ProcessMatchesIdentity() says, reading the files through
// |connection| when it is not null.
bool MatchesIdentity(pid_t pid,
                     const ClientIdentity& identity,
                     PtraceConnection* connection) {
  if (!identity.verify)
    return true;
  uint64_t start_time;
  if (identity.start_time != 0 &&
      (!ReadStartTime(pid, &start_time, connection) ||
       start_time != identity.start_time)) {
    LOG(ERROR) << "process " << pid
               << " is not the process that asked for the dump";
    return false;
  }
  if (identity.uid == 0)
    return true;
  std::string status;
  unsigned long uids[4];
  unsigned long gids[4];
  if (!ReadProcFileWith(pid, "status", &status, connection) ||
      !ParseProcessCredentials(status, uids, gids)) {
    LOG(ERROR) << "cannot read the credentials of process " << pid;
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (uids[i] != identity.uid || gids[i] != identity.gid) {
      LOG(ERROR) << "process " << pid
                 << " no longer runs as the user that asked for the dump";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadProcessStartTime(pid_t pid, uint64_t* start_time) {
  return ReadStartTime(pid, start_time, nullptr);
}

bool ProcessMatchesIdentity(pid_t pid, const ClientIdentity& identity) {
  return MatchesIdentity(pid, identity, nullptr);
}

bool ConnectionMatchesIdentity(PtraceConnection* connection,
                               const ClientIdentity& identity) {
  return MatchesIdentity(connection->GetProcessID(), identity, connection);
}

}  // namespace wrenfold
