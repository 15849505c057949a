// Copyright 2026 The Wrenfold Authors
//
// From a real crash to a minidump that an independent reader understands:
// the test program crash_snapshot_child crashes, its snapshot is written
// with MinidumpFileWriter, and LLDB reads the file back. LLDB must name
// every thread, the signal as the stop reason, and the program's crashing
// function and its caller in the crashing thread's backtrace.

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "gtest/gtest.h"
#include "minidump/minidump_file_writer.h"
#include "snapshot/linux/process_snapshot_linux.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/linux/test_support/crashed_child.h"
#include "util/file/file_writer.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

namespace child = test::crash_snapshot_child;

// Runs |command| and returns what it wrote to standard output.
bool RunAndCapture(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    return false;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output->append(buffer, n);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LldbAvailable() {
  std::string ignored;
  return RunAndCapture("lldb --version 2>/dev/null", &ignored);
}

// The lines of |text| that contain |needle|.
std::vector<std::string> LinesWith(const std::string& text,
                                   const std::string& needle) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string line = text.substr(start, end - start);
    if (line.find(needle) != std::string::npos) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

// A build ID as LLDB prints a module UUID: upper-case hex in groups of 4, 2,
// 2, 2 and 6 bytes, then the rest; empty for IDs shorter than 16 bytes.
std::string LldbUUIDText(const std::vector<uint8_t>& build_id) {
  if (build_id.size() < 16) {
    return std::string();
  }
  std::string text;
  for (size_t i = 0; i < build_id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10 || i == 16) {
      text += '-';
    }
    char hex[3];
    snprintf(hex, sizeof(hex), "%02X", build_id[i]);
    text += hex;
  }
  return text;
}

struct LldbCase {
  const char* kind;
  const char* signal_name;
  const char* function;  // the program's crashing function
};

// Names the case in test listings.
void PrintTo(const LldbCase& crash, std::ostream* os) {
  *os << crash.kind;
}

class MinidumpLinuxCrashTest : public testing::TestWithParam<LldbCase> {};

TEST_P(MinidumpLinuxCrashTest, LldbReadsTheDump) {
  if (!LldbAvailable()) {
    GTEST_SKIP() << "lldb is not installed";
  }
  const LldbCase& crash = GetParam();
  test::ScopedTempDir temp_dir;
  const base::FilePath dump = temp_dir.path().Append("crash.dmp");

  test::CrashedChild child;
  ASSERT_TRUE(child.Start(crash.kind));
  // Module base name and the build ID as LLDB prints a module's UUID.
  std::vector<std::pair<std::string, std::string>> expected_uuids;
  {
    ProcessSnapshotLinux snapshot;
    ASSERT_TRUE(snapshot.Initialize(child.connection()));
    ASSERT_TRUE(snapshot.InitializeException(
        child.report().exception_information_address, -1));
    for (const ModuleSnapshot* module : snapshot.Modules()) {
      const std::string name = module->Name();
      if (name.ends_with("crash_snapshot_child") ||
          name.ends_with("libc.so.6")) {
        expected_uuids.emplace_back(base::FilePath(name).BaseName().value(),
                                    LldbUUIDText(module->BuildID()));
      }
    }
    UUID report_id;
    ASSERT_TRUE(report_id.InitializeWithNew());
    snapshot.SetReportID(report_id);

    MinidumpFileWriter writer;
    writer.InitializeFromSnapshot(&snapshot);
    FileWriter file;
    ASSERT_TRUE(file.Open(dump, FileWriteMode::kCreateOrFail,
                          FilePermissions::kOwnerOnly));
    ASSERT_TRUE(writer.WriteEverything(&file));
    file.Close();
  }

  std::string output;
  RunAndCapture(
      "lldb --batch -O 'settings set target.exec-search-paths "
      "/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu' -c '" +
          dump.value() +
          "' -o 'thread list' -o 'bt' -o 'image list' 2>/dev/null",
      &output);
  SCOPED_TRACE(output);

  // Every thread, listed once; the crashing one stopped by the signal.
  for (const child::Report::Thread& thread : child.report().threads) {
    EXPECT_EQ(
        LinesWith(output, ": tid = " + std::to_string(thread.tid) + ",").size(),
        1u)
        << "thread " << thread.tid;
  }
  const std::vector<std::string> stopped = LinesWith(
      output, std::string("stop reason = signal ") + crash.signal_name);
  ASSERT_FALSE(stopped.empty());
  EXPECT_NE(stopped[0].find(": tid = " +
                            std::to_string(child.report().threads[0].tid)),
            std::string::npos);

  // The backtrace: the crashing function, called by the dispatcher, called
  // by main, all in the program.
  const auto in_program = [](const std::string& frame,
                             const std::string& function) {
    return frame.find("crash_snapshot_child`") != std::string::npos &&
           frame.find(function) != std::string::npos;
  };
  const std::vector<std::string> frames = LinesWith(output, "frame #");
  size_t crashing = 0;
  while (crashing < frames.size() &&
         !in_program(frames[crashing], std::string("::") + crash.function +
                                           "()")) {
    ++crashing;
  }
  ASSERT_LT(crashing + 2, frames.size());
  EXPECT_TRUE(in_program(frames[crashing + 1], "::Crash("));
  // "main" alone when optimized, "main(argc=…" with full debug info.
  EXPECT_TRUE(in_program(frames[crashing + 2], "`main ") ||
              in_program(frames[crashing + 2], "`main("));

  // Build IDs reach LLDB as the modules' UUIDs.
  ASSERT_EQ(expected_uuids.size(), 2u);
  for (const auto& [base_name, uuid] : expected_uuids) {
    SCOPED_TRACE(base_name);
    ASSERT_FALSE(uuid.empty());
    const std::vector<std::string> lines = LinesWith(output, uuid);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(base_name), std::string::npos);
  }

  // The modules: the program, the C library and the dynamic loader.
  EXPECT_EQ(LinesWith(output, "bin/crash_snapshot_child").size(), 1u);
  EXPECT_FALSE(LinesWith(output, "/libc.so.6").empty());
  EXPECT_FALSE(LinesWith(output, "/ld-linux-x86-64.so.2").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Crashes,
    MinidumpLinuxCrashTest,
    testing::Values(
        LldbCase{child::kCrashSegv, "SIGSEGV", "CrashBySegv"},
        LldbCase{child::kCrashAbort, "SIGABRT", "CrashByAbort"},
        LldbCase{child::kCrashFpe, "SIGFPE", "CrashByDivision"},
        LldbCase{child::kCrashTrap, "SIGILL", "CrashByTrap"},
        LldbCase{child::kCrashBus, "SIGBUS", "CrashByBusError"}),
    [](const testing::TestParamInfo<LldbCase>& info) {
      return std::string(info.param.kind);
    });

}  // namespace
}  // namespace wrenfold
