// Copyright 2026 The Wrenfold Authors
//
// wrenfold_dump --stacks on reports of real crashes (test/crashing_client.cc
// with a real handler), checked against LLDB's backtraces of the same
// reports; and the unwinder on stacks damaged on purpose.

#include "unwind/stack_unwinder.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/run_program.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

// One frame as either reader prints it.
struct Frame {
  uint64_t address = 0;
  std::string module;    // base name, empty when outside every module
  std::string function;  // normalized (see Normalize), empty when unnamed
  std::string found_by;  // ours only
};

struct Thread {
  uint64_t id = 0;
  bool crashed = false;
  std::vector<Frame> frames;
  std::string end;  // ours only: the marker, empty for the outermost frame
};

struct Stacks {
  std::string signature;
  std::vector<Thread> threads;
};

// A function name as both readers can agree on it: the part before its
// argument list (LLDB shows argument values there) or offset, with the
// anonymous namespace spelled without its parentheses.
std::string Normalize(std::string name) {
  const std::string anonymous = "(anonymous namespace)";
  for (size_t at = name.find(anonymous); at != std::string::npos;
       at = name.find(anonymous)) {
    name.replace(at, anonymous.size(), "{anonymous}");
  }
  name = name.substr(0, name.find_first_of("( "));
  const size_t offset = name.find("+0x");
  return offset == std::string::npos ? name : name.substr(0, offset);
}

// Parses the text of wrenfold_dump --stacks.
Stacks ParseOurs(const std::string& text) {
  static const std::regex frame_line(
      R"(^  #\d+ 0x([0-9a-f]+) (\S+)(.*) \[(\w+)\]$)");
  static const std::regex repeat_line(R"(^  #\d+-#\d+ \((\d+) more .*\)$)");
  static const std::regex file_line(R"( [^ :]+:\d+$)");
  Stacks stacks;
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (line.rfind("Signature: ", 0) == 0) {
      stacks.signature = line.substr(strlen("Signature: "));
    } else if (line.rfind("Thread ", 0) == 0) {
      Thread thread;
      thread.id = strtoull(line.c_str() + strlen("Thread "), nullptr, 10);
      thread.crashed = line.find(" [crashed]") != std::string::npos;
      stacks.threads.push_back(thread);
    } else if (stacks.threads.empty()) {
      ADD_FAILURE() << "unexpected line " << line;
    } else if (std::regex_match(line, match, frame_line)) {
      Frame frame;
      frame.address = strtoull(match[1].str().c_str(), nullptr, 16);
      const std::string place = match[2];
      frame.module = place.substr(0, place.rfind('+'));
      if (place.rfind("0x", 0) == 0)
        frame.module.clear();
      const std::string rest = std::regex_replace(match[3].str(), file_line, "");
      frame.function = rest.empty() ? "" : Normalize(rest.substr(1));
      frame.found_by = match[4];
      stacks.threads.back().frames.push_back(frame);
    } else if (std::regex_match(line, match, repeat_line)) {
      std::vector<Frame>& frames = stacks.threads.back().frames;
      EXPECT_FALSE(frames.empty());
      if (!frames.empty())
        frames.insert(frames.end(), std::stoul(match[1]), frames.back());
    } else if (line.rfind("  -- ", 0) == 0) {
      stacks.threads.back().end = line.substr(strlen("  -- "));
    } else {
      ADD_FAILURE() << "unexpected line " << line;
    }
  }
  return stacks;
}

// Parses LLDB's "thread list" and backtraces into threads by ID.
std::map<uint64_t, Thread> ParseLldb(const std::string& text) {
  static const std::regex list_line(R"(thread #(\d+): tid = (\d+),)");
  static const std::regex thread_line(R"(^[* ] thread #(\d+)(,.*)?$)");
  static const std::regex frame_line(
      R"(frame #\d+: 0x([0-9a-f]+)(?: ([^`\s]+)`(.*))?$)");
  std::map<int, uint64_t> ids;
  std::map<uint64_t, Thread> threads;
  Thread* current = nullptr;
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, list_line)) {
      ids[std::stoi(match[1])] = std::stoull(match[2]);
    } else if (std::regex_match(line, match, thread_line)) {
      const uint64_t id = ids.at(std::stoi(match[1]));
      current = &threads[id];
      current->id = id;
      current->crashed = line[0] == '*';
    } else if (current && std::regex_search(line, match, frame_line)) {
      Frame frame;
      frame.address = strtoull(match[1].str().c_str(), nullptr, 16);
      frame.module = match[2];
      frame.function = Normalize(match[3]);
      current->frames.push_back(frame);
    }
  }
  return threads;
}

// Each of LLDB's frames must be ours at the same position: the same
// function and, for a frame that is not part of an inlined call, the same
// address. LLDB names an inlined call's frames by a function of the
// inlining, so there any function of the group at that address counts.
void ExpectAgree(const Thread& ours, const Thread& lldb) {
  SCOPED_TRACE("thread " + std::to_string(ours.id));
  ASSERT_GE(ours.frames.size(), lldb.frames.size());
  ASSERT_FALSE(lldb.frames.empty());
  for (size_t i = 0; i < lldb.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    size_t first = i;
    while (first > 0 && ours.frames[first].found_by == "inline")
      --first;
    size_t last = i;
    while (last + 1 < ours.frames.size() &&
           ours.frames[last + 1].found_by == "inline")
      ++last;
    std::vector<std::string> names;
    for (size_t j = first; j <= last; ++j)
      names.push_back(ours.frames[j].function);
    EXPECT_EQ(ours.frames[i].module, lldb.frames[i].module);
    // Where a library has no debug information here (the sanitizers'
    // run-times, in a sanitizer build), the two readers may pick different
    // aliases of one symbol; there the address alone must agree.
    if (ours.frames[i].module == "crashing_client" ||
        ours.frames[i].module == "libc.so.6") {
      EXPECT_THAT(names, testing::Contains(lldb.frames[i].function));
    }
    if (first == last) {
      EXPECT_EQ(ours.frames[i].address, lldb.frames[i].address);
    }
  }
}

// Whether |names| appear in |thread|'s frames in this order.
bool NamesInOrder(const Thread& thread, const std::vector<std::string>& names) {
  size_t next = 0;
  for (const Frame& frame : thread.frames) {
    if (next < names.size() && frame.function == names[next])
      ++next;
  }
  return next == names.size();
}

class StacksTest : public testing::Test {
 protected:
  // Runs |client| (the crashing client or a copy of it, with the handler
  // beside it) with |options| and returns the report's path and the crashing
  // thread's ID. The output ends when the handler, which shares it, has
  // finished the report and ended.
  std::string Crash(const std::string& kind,
                    const std::vector<std::string>& options = {},
                    std::string client = "",
                    uint64_t* crash_tid = nullptr) {
    if (client.empty())
      client = TestProgramPath("crashing_client").value();
    const std::string database =
        temp_.path().Append("db" + std::to_string(++runs_)).value();
    std::string command = "'" + client + "' --database='" + database + "'";
    for (const std::string& option : options)
      command += " " + option;
    command += " " + kind + " 2>&1";
    std::string output;
    EXPECT_FALSE(RunAndCapture(command, &output));  // it dies by its signal
    const std::vector<std::string> crash_lines = LinesWith(output, "crash ");
    EXPECT_EQ(crash_lines.size(), 1u) << output;
    if (crash_tid && !crash_lines.empty())
      *crash_tid = strtoull(crash_lines[0].c_str() + 6, nullptr, 10);
    std::vector<std::string> reports;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(database) / "pending")) {
      if (entry.path().extension() == ".dmp")
        reports.push_back(entry.path());
    }
    EXPECT_EQ(reports.size(), 1u) << output;
    return reports.empty() ? std::string() : reports[0];
  }

  Stacks Unwind(const std::string& report,
                const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"--stacks"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(report);
    const ProgramResult result = RunSiblingProgram("wrenfold_dump", arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return ParseOurs(result.out);
  }

  ScopedTempDir temp_;
  int runs_ = 0;
};

// For every crash kind, on the main thread and on another, and for a client
// with 100 threads: each thread's frames agree with LLDB's, every frame is
// found from the registers or by call-frame information (all module files
// are here), and the crashing thread comes first, named down to its root.
TEST_F(StacksTest, EveryThreadAgreesWithLldb) {
  if (!LldbAvailable())
    GTEST_SKIP() << "LLDB is not installed (scripts/install-deps installs it)";
  const std::string crash = "{anonymous}::Crash";
  const struct Case {
    const char* kind;
    std::vector<std::string> options;
    std::vector<std::string> crashing_frames;  // in order, among others
    // LLDB 14 itself crashes unwinding thousands of recursive frames, so for
    // the overflow it is asked for the first frame only.
    const char* lldb_backtrace;
  } cases[] = {
      {"segv", {}, {"{anonymous}::CrashBySegv", crash, "main"}, nullptr},
      {"abrt", {}, {"__GI_abort", "{anonymous}::CrashByAbort", crash, "main"},
       nullptr},
      {"fpe", {}, {"{anonymous}::CrashByFpe", crash, "main"}, nullptr},
      {"ill", {}, {"{anonymous}::CrashByIll", crash, "main"}, nullptr},
      {"bus", {}, {"{anonymous}::CrashByBus", crash, "main"}, nullptr},
      {"stack-overflow", {}, {"{anonymous}::Recurse", crash, "main"}, "bt 1"},
      {"segv",
       {"--thread"},
       {"{anonymous}::CrashBySegv", crash, "{anonymous}::CrashingThread",
        "start_thread"},
       nullptr},
      {"segv",
       {"--idle-threads=100"},
       {"{anonymous}::CrashBySegv", crash, "main"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " +
                 (c.options.empty() ? "" : c.options[0]));
    uint64_t crash_tid = 0;
    const std::string report = Crash(c.kind, c.options, "", &crash_tid);
    ASSERT_FALSE(report.empty());
    const Stacks ours = Unwind(report);
    ASSERT_FALSE(ours.threads.empty());

    const Thread& crashed = ours.threads[0];
    EXPECT_TRUE(crashed.crashed);
    EXPECT_EQ(crashed.id, crash_tid);
    EXPECT_TRUE(NamesInOrder(crashed, c.crashing_frames))
        << testing::PrintToString(c.crashing_frames);
    for (const Thread& thread : ours.threads) {
      EXPECT_EQ(thread.end, "") << thread.id;
      ASSERT_FALSE(thread.frames.empty());
      EXPECT_EQ(thread.frames[0].found_by, "context");
      for (size_t i = 1; i < thread.frames.size(); ++i) {
        EXPECT_THAT(thread.frames[i].found_by,
                    testing::AnyOf("cfi", "inline"))
            << thread.id << " #" << i;
      }
    }
    const size_t expected_threads =
        c.options.empty() ? 1
        : c.options[0] == "--thread" ? 2
                                      : 101;
    EXPECT_EQ(ours.threads.size(), expected_threads);

    const std::map<uint64_t, Thread> lldb = ParseLldb(RunLldbOnMinidump(
        report,
        {"thread list", c.lldb_backtrace ? c.lldb_backtrace
                                         : "thread backtrace all"}));
    EXPECT_EQ(lldb.size(), c.lldb_backtrace ? 1 : ours.threads.size());
    for (const Thread& thread : ours.threads) {
      const auto found = lldb.find(thread.id);
      if (found == lldb.end()) {
        EXPECT_TRUE(c.lldb_backtrace) << "LLDB lacks thread " << thread.id;
        continue;
      }
      EXPECT_EQ(found->second.crashed, thread.crashed);
      ExpectAgree(thread, found->second);
    }
  }
}

// Without the executable's file, or with a rebuilt one at its path, the
// executable's frames have module and offset but no names, and the walk
// goes on through them by frame pointer or stack scan; --search-path finds
// the right file elsewhere.
TEST_F(StacksTest, MissingOrRebuiltExecutable) {
  const std::filesystem::path bin = temp_.path().Append("bin").value();
  const std::filesystem::path kept = temp_.path().Append("kept").value();
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(kept);
  const std::filesystem::path client = bin / "crashing_client";
  std::filesystem::copy_file(TestProgramPath("crashing_client").value(),
                             client);
  std::filesystem::copy_file(TestProgramPath("wrenfold_handler").value(),
                             bin / "wrenfold_handler");
  const std::string report = Crash("abrt", {}, client);
  ASSERT_FALSE(report.empty());
  std::filesystem::rename(client, kept / "crashing_client");

  const auto expect_unnamed = [](const Stacks& stacks) {
    ASSERT_FALSE(stacks.threads.empty());
    const Thread& thread = stacks.threads[0];
    size_t in_executable = 0;
    size_t fallback = 0;
    for (const Frame& frame : thread.frames) {
      if (frame.module == "crashing_client") {
        ++in_executable;
        EXPECT_EQ(frame.function, "") << std::hex << frame.address;
      }
      if (frame.found_by == "fp" || frame.found_by == "scan")
        ++fallback;
    }
    // abort's own frames come from libc, which is still here.
    EXPECT_TRUE(NamesInOrder(thread, {"__GI_raise", "__GI_abort"}));
    EXPECT_GE(in_executable, 1u);
    EXPECT_GE(fallback, 1u);
    EXPECT_THAT(stacks.signature, HasSubstr("crashing_client+0x"));
  };
  {
    SCOPED_TRACE("missing");
    expect_unnamed(Unwind(report));
  }
  {
    SCOPED_TRACE("rebuilt");
    std::filesystem::copy_file(TestProgramPath("spawn_probe").value(), client);
    expect_unnamed(Unwind(report));
  }
  {
    SCOPED_TRACE("found by --search-path");
    const Stacks stacks = Unwind(report, {"--search-path=" + kept.string()});
    ASSERT_FALSE(stacks.threads.empty());
    EXPECT_TRUE(NamesInOrder(stacks.threads[0],
                             {"__GI_abort", "{anonymous}::CrashByAbort",
                              "{anonymous}::Crash", "main"}));
  }
}

// A file that is not a readable report: status 1 and one line saying why.
TEST_F(StacksTest, CorruptReportFailsWithOneLine) {
  const std::string report = Crash("segv");
  ASSERT_FALSE(report.empty());
  std::string bytes;
  ASSERT_TRUE(RunAndCapture("cat '" + report + "'", &bytes));
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"garbage.dmp", std::string(4096, 'x')},
      {"truncated.dmp", bytes.substr(0, bytes.size() / 2)},
      {"empty.dmp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_.path().Append(c.name).value();
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    fwrite(c.contents.data(), 1, c.contents.size(), file);
    fclose(file);
    const ProgramResult result =
        RunSiblingProgram("wrenfold_dump", {"--stacks", path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << result.err;
    EXPECT_THAT(result.err, HasSubstr(path + " is not a minidump that can be read: "));
  }
}

// The same crash twice gives one signature; different crashes, different
// ones.
TEST_F(StacksTest, SignatureIsStableAndDistinguishesCrashes) {
  const std::string report = Crash("segv", {"--idle-threads=2"});
  const Stacks stacks = Unwind(report);
  const std::string first = stacks.signature;

  // --json holds the same threads and frames.
  const ProgramResult json =
      RunSiblingProgram("wrenfold_dump", {"--stacks", "--json", report});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.out, HasSubstr("{\"signature\":\"" + first + "\""));
  size_t frames = 0;
  for (const Thread& thread : stacks.threads)
    frames += thread.frames.size();
  EXPECT_EQ(stacks.threads.size(), 3u);
  EXPECT_EQ(LinesWith(json.out, "\"found_by\":").size(), frames);
  EXPECT_EQ(LinesWith(json.out, "\"crashed\":true").size(), 1u);
  const std::string second = Unwind(Crash("segv")).signature;
  const std::string abort = Unwind(Crash("abrt")).signature;
  const std::string on_thread = Unwind(Crash("segv", {"--thread"})).signature;
  EXPECT_THAT(first, HasSubstr("SIGSEGV at (anonymous namespace)::CrashBySegv"));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, abort);
  EXPECT_NE(first, on_thread);
  // Addresses change with every run; the signature holds none.
  EXPECT_THAT(first, Not(HasSubstr("0x")));
}

// wrenfold_database list --stacks shows each report's signature, the same
// that wrenfold_dump --stacks prints.
TEST_F(StacksTest, DatabaseListShowsTheSignature) {
  for (const char* kind : {"segv", "abrt"}) {
    SCOPED_TRACE(kind);
    const std::string report = Crash(kind);
    ASSERT_FALSE(report.empty());
    const std::string signature = Unwind(report).signature;
    const std::string database =
        std::filesystem::path(report).parent_path().parent_path();
    const ProgramResult text = RunSiblingProgram(
        "wrenfold_database", {"--database=" + database, "--stacks", "list"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("  Signature:            " + signature +
                                    "\n"));
    const ProgramResult json = RunSiblingProgram(
        "wrenfold_database",
        {"--database=" + database, "--stacks", "--json", "list"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("\"signature\": \"" + signature + "\""));
  }
}

// Damaged stacks, made by hand since no real crash gives them on demand: a
// module without a file (so no call-frame information) and frame-pointer
// chains that loop, lead nowhere or run past the captured memory. Each walk
// ends with its marker and never hangs.
TEST(StackUnwinder, DamagedStacksEndWithAMarker) {
  constexpr uint64_t kCode = 0x400000;
  constexpr uint64_t kStack = 0x7f0000000000;
  constexpr uint64_t kStackSize = 0x100;
  struct Case {
    const char* name;
    uint64_t rbp;
    std::vector<std::pair<uint64_t, uint64_t>> words;  // offset, value
    size_t max_frames;
    StackEnd end;
    std::vector<StackFrame::FoundBy> found_by;
  };
  using F = StackFrame::FoundBy;
  const Case cases[] = {
      {"frame pointer to itself", kStack + 0x10,
       {{0x10, kStack + 0x10}, {0x18, kCode + 0x1234}}, 100, StackEnd::kLoop,
       {F::kContext, F::kFramePointer}},
      {"frame pointer into nowhere", 0xdead0000, {}, 100,
       StackEnd::kBadFramePointer, {F::kContext}},
      {"chain past the captured memory", kStack + 0x10,
       {{0x10, kStack + 0x30},
        {0x18, kCode + 0x1100},
        {0x30, kStack + 0xf0},
        {0x38, kCode + 0x1200},
        {0xf0, kStack + 0x200},
        {0xf8, kCode + 0x1300}},
       100, StackEnd::kMemoryEnds,
       {F::kContext, F::kFramePointer, F::kFramePointer, F::kFramePointer}},
      {"the same chain, bounded", kStack + 0x10,
       {{0x10, kStack + 0x30},
        {0x18, kCode + 0x1100},
        {0x30, kStack + 0xf0},
        {0x38, kCode + 0x1200}},
       2, StackEnd::kFrameLimit, {F::kContext, F::kFramePointer}},
      {"a return address found by scanning", 0,
       {{0x20, kCode + 0x1500}}, 100, StackEnd::kBadFramePointer,
       {F::kContext, F::kStackScan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnwindInput input;
    input.process_id = 1;
    input.modules.push_back({"/nonexistent/app", kCode, 0x100000, {1, 2, 3}});
    UnwindInput::Thread thread;
    thread.id = 1;
    thread.crashed = true;
    thread.has_registers = true;
    thread.registers[UnwindInput::kRegisterRIP] = kCode + 0x1000;
    thread.registers[UnwindInput::kRegisterRSP] = kStack;
    thread.registers[UnwindInput::kRegisterRBP] = c.rbp;
    input.threads.push_back(thread);
    std::vector<uint8_t> stack(kStackSize);
    for (const auto& [offset, value] : c.words)
      memcpy(stack.data() + offset, &value, sizeof(value));
    input.AddMemory(kStack, stack);

    UnwindOptions options;
    options.system_directories = false;
    options.max_frames = c.max_frames;
    StackUnwinder unwinder;
    ASSERT_TRUE(unwinder.Initialize(&input, options));
    const std::vector<ThreadStack> stacks = unwinder.Unwind();
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0].end, c.end) << StackEndText(stacks[0].end);
    std::vector<StackFrame::FoundBy> found_by;
    for (const StackFrame& frame : stacks[0].frames) {
      found_by.push_back(frame.found_by);
      EXPECT_EQ(frame.module, 0);
      EXPECT_EQ(frame.function, "");
    }
    EXPECT_EQ(found_by, c.found_by);
  }
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
