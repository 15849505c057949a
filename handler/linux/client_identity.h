// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_LINUX_CLIENT_IDENTITY_H_
#define WRENFOLD_HANDLER_LINUX_CLIENT_IDENTITY_H_

#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace wrenfold {

class PtraceConnection;

// Who sent a crash-dump request: the user and group the kernel vouched for
// with the request, and the start time of the process with the sender's ID
// when the request was read. Between the request and the capture the sender
// may have executed a set-user-ID program, or ended and had its ID reused;
// the capture must then not read that process.
struct ClientIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  // In clock ticks since boot, as /proc/PID/stat gives it; 0 when unknown.
  uint64_t start_time = 0;
  // False where the process to dump is not a sender on a socket (the
  // handler's own parent in trace-parent mode).
  bool verify = true;
};

// The start time of |pid| from /proc/PID/stat, in clock ticks since boot.
// Logs nothing; false when it cannot be read.
bool ReadProcessStartTime(pid_t pid, uint64_t* start_time);

// The start time (field 22) of the contents of a /proc/PID/stat file. Logs
// nothing; false when the text is not such a line.
bool ParseProcessStartTime(const std::string& stat, uint64_t* start_time);

// The real, effective, saved and file system user and group IDs of the
// contents of a /proc/PID/status file. Logs nothing; false when either line
// is missing or not four IDs.
bool ParseProcessCredentials(const std::string& status,
                             unsigned long uids[4],
                             unsigned long gids[4]);

// Whether |pid| is still the process |identity| describes: its real,
// effective and saved user and group IDs equal the sender's (unless the
// sender is root), and its start time is unchanged. Logs one line when not.
bool ProcessMatchesIdentity(pid_t pid, const ClientIdentity& identity);

// The same check for the process of |connection|, with its /proc files read
// through the connection (a broker may read what the handler may not).
bool ConnectionMatchesIdentity(PtraceConnection* connection,
                               const ClientIdentity& identity);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_LINUX_CLIENT_IDENTITY_H_
