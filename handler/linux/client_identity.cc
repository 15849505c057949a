// Copyright 2026 The Wrenfold Authors

#include "handler/linux/client_identity.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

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

bool ReadStartTime(pid_t pid,
                   uint64_t* start_time,
                   PtraceConnection* connection) {
  std::string stat;
  if (!ReadProcFileWith(pid, "stat", &stat, connection))
    return false;
  // The name may hold spaces and parentheses: fields are counted from the
  // last ")". The start time is field 22; the state after ")" is field 3.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos)
    return false;
  const char* cursor = stat.c_str() + name_end + 1;
  for (int field = 3; field < 22; ++field) {
    cursor = strchr(cursor + 1, ' ');
    if (!cursor)
      return false;
  }
  char* end;
  const unsigned long long value = strtoull(cursor + 1, &end, 10);
  if (end == cursor + 1)
    return false;
  *start_time = value;
  return true;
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
      !ParseIds("\n" + status, "Uid:", uids) ||
      !ParseIds("\n" + status, "Gid:", gids)) {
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
