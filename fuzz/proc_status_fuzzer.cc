// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: a client's /proc status file, as a capture reads it
// (ProcessInfo) and as the handler checks a request's sender against it
// (ParseProcessCredentials); the same bytes also stand for its cmdline file.
// The client names itself and the name is a line of the file, so the file
// is outside input. Where the file has exactly one user and one group line,
// the two readers must agree on the IDs; the arguments read must join back
// into the file they were read from.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "fuzz/fuzz_support.h"
#include "handler/linux/client_identity.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/posix/process_info.h"

namespace {

constexpr pid_t kPid = 4242;

using wrenfold::fuzz::Require;

// How many lines of |text| start with |key|.
size_t LinesStartingWith(const std::string& text, const std::string& key) {
  const std::string lines = "\n" + text;
  const std::string needle = "\n" + key;
  size_t count = 0;
  for (size_t at = lines.find(needle); at != std::string::npos;
       at = lines.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();

  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string proc = "/proc/" + std::to_string(kPid);

  wrenfold::test::FakePtraceConnection connection(kPid, true);
  connection.SetFileContents(proc + "/status", text);
  connection.SetFileContents(proc + "/cmdline", text);
  connection.SetFileContents(proc + "/task/" + std::to_string(kPid) + "/stat",
                             text);

  unsigned long uids[4];
  unsigned long gids[4];
  const bool credentials =
      wrenfold::ParseProcessCredentials(text, uids, gids);

  wrenfold::ProcessInfo info;
  if (info.InitializeWithPtrace(&connection)) {
    for (const char* key : {"PPid:\t", "Uid:\t", "Gid:\t", "Groups:\t"}) {
      Require(LinesStartingWith(text, key) == 1, "a field read without its line");
    }
    if (LinesStartingWith(text, "Uid:") == 1 &&
        LinesStartingWith(text, "Gid:") == 1) {
      Require(credentials, "credentials read by one reader only");
      Require(uids[0] == info.RealUserID() &&
                  uids[1] == info.EffectiveUserID() &&
                  uids[2] == info.SavedUserID() &&
                  gids[0] == info.RealGroupID() &&
                  gids[1] == info.EffectiveGroupID() &&
                  gids[2] == info.SavedGroupID(),
              "the readers disagree on the credentials");
    }
    const std::set<gid_t> all = info.AllGroups();
    Require(all.count(info.RealGroupID()) && all.count(info.SavedGroupID()),
            "groups without the process's own");
    timeval start_time;
    info.StartTime(&start_time);
    std::vector<std::string> argv;
    if (info.Arguments(&argv)) {
      std::string joined;
      for (const std::string& argument : argv) {
        Require(argument.find('\0') == std::string::npos,
                "an argument holding a NUL");
        joined += argument;
        joined.push_back('\0');
      }
      Require(joined == text, "arguments that do not join back");
    } else {
      Require(!text.empty() && text.back() != '\0',
              "terminated arguments refused");
    }
  }
  return 0;
}
