// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: the /proc stat line of a client, as the handler reads
// it twice over: the thread times of a capture (ProcStatReader) and the
// start time that ties a request to its sender (ParseProcessStartTime). The
// client names itself, and its name is part of the line, so the line is
// outside input. A time read must be a proper time, and where the line has
// the kernel's shape (a space after the name) both readers must find the
// same start time.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "base/logging.h"
#include "fuzz/fuzz_support.h"
#include "handler/linux/client_identity.h"
#include "util/linux/proc_stat_reader.h"
#include "util/linux/test_support/fake_ptrace_connection.h"

namespace {

constexpr pid_t kPid = 4242;

using wrenfold::fuzz::Require;

bool ValidTime(const timeval& time) {
  return time.tv_sec >= 0 && time.tv_usec >= 0 && time.tv_usec < 1000000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();

  const std::string stat(reinterpret_cast<const char*>(data), size);

  wrenfold::test::FakePtraceConnection connection(kPid, true);
  connection.SetFileContents(
      "/proc/" + std::to_string(kPid) + "/task/" + std::to_string(kPid) +
          "/stat",
      stat);
  wrenfold::ProcStatReader reader;
  bool reader_start_time = false;
  timeval start_time;
  if (reader.Initialize(&connection, kPid)) {
    Require(stat.find(')') != std::string::npos, "a line without a name");
    timeval time;
    if (reader.UserCPUTime(&time))
      Require(ValidTime(time), "user time out of range");
    if (reader.SystemCPUTime(&time))
      Require(ValidTime(time), "system time out of range");
    const timeval boot_time = {1700000000, 999999};
    if (reader.StartTime(boot_time, &time))
      Require(ValidTime(time) && time.tv_sec >= boot_time.tv_sec,
              "start time out of range");
    reader_start_time = reader.StartTime(timeval{0, 0}, &start_time);
  }

  uint64_t ticks = 0;
  const bool parsed = wrenfold::ParseProcessStartTime(stat, &ticks);
  if (parsed)
    Require(stat.find(')') != std::string::npos, "a start time without name");

  const size_t paren = stat.rfind(')');
  if (reader_start_time && paren + 1 < stat.size() && stat[paren + 1] == ' ') {
    const long hz = sysconf(_SC_CLK_TCK);
    Require(parsed, "start time read by one reader only");
    Require(static_cast<uint64_t>(start_time.tv_sec) == ticks / hz &&
                start_time.tv_usec ==
                    static_cast<long>((ticks % hz) * (1000000 / hz)),
            "the readers disagree on the start time");
  }
  return 0;
}
