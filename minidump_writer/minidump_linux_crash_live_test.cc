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
#include "base/strings/hex_encode.h"
#include "gtest/gtest.h"
#include "minidump_writer/minidump_file_writer.h"
#include "snapshot/linux/process_snapshot_linux.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/linux/test_support/crashed_child.h"
#include "util/file/file_writer.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace {

namespace child = test::crash_snapshot_child;

// A build ID as LLDB prints a module UUID: upper-case hex in groups of 4, 2,
// 2, 2 and 6 bytes, then the rest; empty for IDs shorter than 16 bytes.
std::string LldbUUIDText(const std::vector<uint8_t>& build_id) {
  if (build_id.size() < 16) {
    return std::string();
  }
  std::string text = base::HexEncode(build_id, base::HexCase::kUpper);
  // Dashes after the first 4, 6, 8, 10 and 16 bytes, inserted from the
  // back so that the earlier positions stay put.
  for (size_t byte : {16, 10, 8, 6, 4}) {
    if (byte < build_id.size()) {
      text.insert(byte * 2, 1, '-');
    }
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
  if (!test::LldbAvailable()) {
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

  const std::string output = test::RunLldbOnMinidump(
      dump.value(), {"thread list", "bt", "image list"});
  SCOPED_TRACE(output);

  // Every thread, listed once; the crashing one stopped by the signal.
  for (const child::Report::Thread& thread : child.report().threads) {
    EXPECT_EQ(
        test::LinesWith(output, ": tid = " + std::to_string(thread.tid) + ",").size(),
        1u)
        << "thread " << thread.tid;
  }
  const std::vector<std::string> stopped = test::LinesWith(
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
  const std::vector<std::string> frames = test::LinesWith(output, "frame #");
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
    const std::vector<std::string> lines = test::LinesWith(output, uuid);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(base_name), std::string::npos);
  }

  // The modules: the program, the C library and the dynamic loader.
  EXPECT_EQ(test::LinesWith(output, "bin/crash_snapshot_child").size(), 1u);
  EXPECT_FALSE(test::LinesWith(output, "/libc.so.6").empty());
  EXPECT_FALSE(test::LinesWith(output, "/ld-linux-x86-64.so.2").empty());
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
