// Copyright 2026 The Wrenfold Authors
//
// The sanitized view over in-memory snapshots (minidump/test_support), for
// x86-64 and x86 contexts: 32-bit x86 programs cannot run on the test
// machines, and the view only sees the snapshot interfaces. A sanitized
// report of a real crashed client is tested with the handler
// (handler/linux/crash_report_exception_handler_test.cc).

#include "snapshot/sanitized/process_snapshot_sanitized.h"

#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/test_support/test_snapshots.h"
#include "snapshot/sanitized/memory_snapshot_sanitized.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using internal::MemorySnapshotSanitized;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using test::LogCapture;
using test::TestMemorySnapshot;
using test::TestProcessSnapshot;
using test::TestThreadSnapshot;

using Ranges = std::vector<std::pair<VMAddress, VMAddress>>;

// Where things lie in the test processes: the module "app" and the library
// "lib" (0x10000 bytes each), the heap, and the stacks of threads 1 and 2
// (0x100 bytes each at most).
struct Layout {
  uint64_t module;
  uint64_t library;
  uint64_t heap;
  uint64_t stack_one;
  uint64_t stack_two;
};
constexpr Layout k64 = {0x400000, 0x7f0000000000, 0x5a0000000000,
                        0x7ffd00000000, 0x7ffe00000000};
constexpr Layout k32 = {0x400000, 0xf7000000, 0x9000000, 0xbf000000,
                        0xbe000000};
constexpr uint64_t kModule = k64.module;
constexpr uint64_t kLibrary = k64.library;
constexpr uint64_t kHeap = k64.heap;
constexpr uint64_t kStackOne = k64.stack_one;

// Little-endian bytes of |values|, each |width| bytes wide.
std::vector<uint8_t> Words(size_t width, const std::vector<uint64_t>& values) {
  std::vector<uint8_t> bytes;
  for (uint64_t value : values) {
    const uint8_t* const first = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), first, first + width);
  }
  return bytes;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a,
                            const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> ReadBytes(const MemorySnapshot* memory) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadMemorySnapshotBytes(*memory, &bytes));
  return bytes;
}

// A process of two modules and two threads whose stacks are |one| and
// |two|; the exception is on thread 1. x86 contexts for the 32-bit layout.
std::unique_ptr<TestProcessSnapshot> MakeProcess(std::vector<uint8_t> one,
                                                 std::vector<uint8_t> two,
                                                 const Layout& at = k64) {
  auto process = std::make_unique<TestProcessSnapshot>();
  process->process_id = 1234;
  process->AddModule("app")->address = at.module;
  process->modules[0]->size = 0x10000;
  process->AddModule("lib")->address = at.library;
  process->modules[1]->size = 0x10000;
  TestThreadSnapshot* first = process->AddThread(1);
  first->stack =
      std::make_unique<TestMemorySnapshot>(at.stack_one, std::move(one));
  TestThreadSnapshot* second = process->AddThread(2);
  second->stack =
      std::make_unique<TestMemorySnapshot>(at.stack_two, std::move(two));
  process->exception = std::make_unique<test::TestExceptionSnapshot>();
  process->exception->thread_id = 1;
  if (&at == &k32) {
    first->cpu.UseX86();
    second->cpu.UseX86();
    process->exception->cpu.UseX86();
  }
  return process;
}

// The stack rule, in both widths: small numbers and pointers into modules
// and any thread's stack stay, everything else becomes the pattern, and
// so do partial words at either end.
TEST(ProcessSnapshotSanitized, StackRule) {
  constexpr uint64_t kDefaced = MemorySnapshotSanitized::kDefaced;
  const std::vector<uint8_t> kHead = {0xed, 0xac, 0xef, 0x0d};
  struct Case {
    const char* name;
    const Layout& at;
    size_t width;
    std::vector<uint64_t> words;     // as written
    std::vector<uint64_t> expected;  // as read back
  };
  const Case cases[] = {
      {"x86-64", k64, 8,
       {0, 0x10, 4096, 4097, k64.module + 0x123, k64.library + 0xffff,
        k64.library + 0x10000, k64.stack_two + 8, k64.stack_one, k64.heap,
        0x5345435245540000},
       {0, 0x10, 4096, kDefaced, k64.module + 0x123, k64.library + 0xffff,
        kDefaced, k64.stack_two + 8, k64.stack_one, kDefaced, kDefaced}},
      {"x86", k32, 4,
       {0x10, 4097, k32.module + 4, k32.library, k32.stack_two + 4, k32.heap,
        0xdeadbeef},
       {0x10, 0x0defaced, k32.module + 4, k32.library, k32.stack_two + 4,
        0x0defaced, 0x0defaced}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Thread 1's stack holds the words; thread 2's holds a pointer into
    // thread 1's, whose range is inserted before its own.
    auto process =
        MakeProcess(Words(c.width, c.words),
                    Words(c.width, {c.at.stack_one + 0x10, c.at.heap}), c.at);
    ProcessSnapshotSanitized sanitized;
    ASSERT_TRUE(sanitized.Initialize(process.get(), nullptr, nullptr, 0, true));
    const std::vector<const ThreadSnapshot*> threads = sanitized.Threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(ReadBytes(threads[0]->Stack()), Words(c.width, c.expected));
    EXPECT_EQ(ReadBytes(threads[1]->Stack()),
              Words(c.width, {c.at.stack_one + 0x10, kDefaced}));
    EXPECT_EQ(threads[0]->Stack()->Address(), c.at.stack_one);
    EXPECT_EQ(threads[0]->Context(), process->threads[0]->Context());
    EXPECT_EQ(threads[1]->ThreadID(), 2u);
  }

  // A region that begins 4 bytes before an 8-byte boundary and ends 3
  // bytes into a word.
  RangeSet ranges;
  ranges.Insert(kModule, 0x10000);
  std::vector<uint8_t> bytes = Concat(
      Concat({1, 2, 3, 4}, Words(8, {kModule, kHeap})), {0x40, 0x00, 0x00});
  MemorySnapshotSanitized::Sanitize(kStackOne - 4, bytes.data(), bytes.size(),
                                    ranges, true);
  EXPECT_EQ(bytes, Concat(Concat(kHead, Words(8, {kModule, kDefaced})),
                          {0xed, 0xac, 0xef}));
  // 32-bit words, 2 bytes before a boundary; a region smaller than the
  // distance to it is all pattern.
  bytes = Concat({9, 9}, Words(4, {k32.module, k32.heap}));
  bytes.push_back(0);
  MemorySnapshotSanitized::Sanitize(k32.stack_one - 2, bytes.data(),
                                    bytes.size(), ranges, false);
  EXPECT_EQ(bytes,
            Concat(Concat({0xed, 0xac}, Words(4, {k32.module, kDefaced})),
                   {0xed}));
  bytes = {1, 2, 3};
  MemorySnapshotSanitized::Sanitize(kStackOne + 1, bytes.data(), bytes.size(),
                                    ranges, true);
  EXPECT_EQ(bytes, std::vector<uint8_t>({0xed, 0xac, 0xef}));

  // A sanitized region is never merged, and a failed read stays failed.
  TestMemorySnapshot stack(kStackOne, 16, 0);
  MemorySnapshotSanitized wrapper(&stack, &ranges, true);
  EXPECT_EQ(wrapper.MergeWithOtherSnapshot(&stack), nullptr);
  stack.should_fail = true;
  std::vector<uint8_t> none;
  EXPECT_FALSE(ReadMemorySnapshotBytes(wrapper, &none));
}

// An allow-list of 'gpu*' keeps only matching module annotations; the
// process annotations the handler adds are not filtered. An absent list
// filters nothing, an empty one everything.
TEST(ProcessSnapshotSanitized, Annotations) {
  auto process = MakeProcess({}, {});
  process->annotations_simple_map = {{"url", "process level"}};
  for (auto& module : process->modules) {
    module->annotations_simple_map = {
        {"gpu_driver", "1"}, {"gpu", "2"}, {"url", "secret"}};
    module->annotations_vector = {"plain secret"};
    module->annotation_objects = {AnnotationSnapshot("gpu_memory", 1, {1}),
                                  AnnotationSnapshot("password", 1, {2})};
  }

  ProcessSnapshotSanitized sanitized;
  ASSERT_TRUE(sanitized.Initialize(
      process.get(),
      std::make_unique<const std::vector<std::string>>(
          std::vector<std::string>{"gpu*"}),
      nullptr, 0, false));
  const std::vector<const ModuleSnapshot*> modules = sanitized.Modules();
  ASSERT_EQ(modules.size(), 2u);
  for (const ModuleSnapshot* module : modules) {
    EXPECT_EQ(module->AnnotationsSimpleMap(),
              (std::map<std::string, std::string>{{"gpu_driver", "1"},
                                                  {"gpu", "2"}}));
    EXPECT_THAT(module->AnnotationsVector(), IsEmpty());
    EXPECT_THAT(module->AnnotationObjects(),
                ElementsAre(AnnotationSnapshot("gpu_memory", 1, {1})));
  }
  EXPECT_EQ(modules[1]->Address(), kLibrary);
  EXPECT_EQ(modules[1]->Name(), "lib");
  EXPECT_EQ(sanitized.AnnotationsSimpleMap(), process->annotations_simple_map);
  // Without stack sanitization the threads are the wrapped ones.
  EXPECT_EQ(sanitized.Threads()[0], process->threads[0].get());

  ProcessSnapshotSanitized unfiltered;
  ASSERT_TRUE(unfiltered.Initialize(process.get(), nullptr, nullptr, 0, false));
  EXPECT_EQ(unfiltered.Modules()[0], process->modules[0].get());

  ProcessSnapshotSanitized empty;
  ASSERT_TRUE(empty.Initialize(
      process.get(), std::make_unique<const std::vector<std::string>>(),
      nullptr, 0, false));
  EXPECT_THAT(empty.Modules()[0]->AnnotationsSimpleMap(), IsEmpty());
  EXPECT_THAT(empty.Modules()[0]->AnnotationObjects(), IsEmpty());
}

// The crash involves the target module when the exception's instruction
// pointer lies in it, or a word of the crashing stack at or above the
// stack pointer does.
TEST(ProcessSnapshotSanitized, TargetModule) {
  struct Case {
    const char* name;
    const Layout& at;
    uint64_t ip;
    uint64_t sp_offset;           // from the start of thread 1's stack
    std::vector<uint64_t> stack;  // words of thread 1's stack
    uint64_t target;
    uint64_t exception_thread;
    bool involved;
    const char* log;
  };
  const char* const kNotInvolved =
      "the crash does not involve the target module lib, not dumping";
  const Case cases[] = {
      {"ip in the module", k64, kLibrary + 4, 8, {}, kLibrary + 0x20, 1, true,
       nullptr},
      {"return address above sp", k64, kModule, 8,
       {0, kLibrary + 1, kLibrary + 2}, kLibrary, 1, true, nullptr},
      {"unaligned sp", k64, kModule, 3, {0, kLibrary + 1}, kLibrary, 1, true,
       nullptr},
      {"pointer only below sp", k64, kModule, 16, {kLibrary, kLibrary, 0},
       kLibrary, 1, false, kNotInvolved},
      {"sp at the end of the stack", k64, kModule, 16, {kLibrary, kLibrary},
       kLibrary, 1, false, kNotInvolved},
      {"no module at the address", k64, kLibrary, 8, {}, kHeap, 1, false,
       "no module at target address 0x5a0000000000"},
      {"exception thread not found", k64, kLibrary, 8, {}, kLibrary, 3,
       false, "no exception thread to check the target module against"},
      {"x86 return address above sp", k32, k32.module, 4,
       {0, 0, k32.library + 8}, k32.library, 1, true, nullptr},
      {"x86 pointer below sp", k32, k32.module, 8, {k32.library, 0},
       k32.library, 1, false, kNotInvolved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t width = &c.at == &k32 ? 4 : 8;
    auto process = MakeProcess(Words(width, c.stack), {}, c.at);
    process->exception->thread_id = c.exception_thread;
    const uint64_t sp = c.at.stack_one + c.sp_offset;
    if (&c.at == &k32) {
      process->exception->cpu.x86.eip = static_cast<uint32_t>(c.ip);
      process->exception->cpu.x86.esp = static_cast<uint32_t>(sp);
    } else {
      process->exception->cpu.x86_64.rip = c.ip;
      process->exception->cpu.x86_64.rsp = sp;
    }
    ProcessSnapshotSanitized sanitized;
    LogCapture log;
    EXPECT_EQ(sanitized.Initialize(process.get(), nullptr, nullptr, c.target,
                                   false),
              c.involved);
    const std::vector<std::string> messages = log.Messages();
    if (c.log) {
      EXPECT_THAT(messages, ElementsAre(c.log));
    } else {
      EXPECT_THAT(messages, IsEmpty());
    }
  }

  // Without an exception there is nothing to check against.
  auto process = MakeProcess({}, {});
  process->exception.reset();
  ProcessSnapshotSanitized sanitized;
  EXPECT_FALSE(sanitized.Initialize(process.get(), nullptr, nullptr, kModule,
                                    false));
}

// Memory of the process beyond the stacks: direct reads and the windows
// captured around the exception's registers are kept only inside the
// allowed ranges; the threads' own windows go with stack sanitization.
// Everything else is passed through.
TEST(ProcessSnapshotSanitized, MemoryAndPassThrough) {
  auto process = MakeProcess({}, {});
  process->exception->extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(kHeap + 0x100, 0x200, 0));
  process->exception->extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(kHeap + 0x1f00, 0x200, 0));
  process->exception->extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(kHeap + 0x10000, 0x10, 0));
  process->threads[0]->extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(kHeap, 0x10, 0));
  process->report_id.InitializeFromString(
      "00112233-4455-6677-8899-aabbccddeeff");

  struct Case {
    const char* name;
    std::unique_ptr<const Ranges> ranges;
    size_t exception_windows;
  };
  Case cases[] = {
      {"allowed heap",
       std::make_unique<const Ranges>(Ranges{{kHeap, kHeap + 0x2000}}), 1},
      {"no ranges", nullptr, 0},
      {"empty list", std::make_unique<const Ranges>(), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSnapshotSanitized sanitized;
    ASSERT_TRUE(sanitized.Initialize(process.get(), nullptr,
                                     std::move(c.ranges), 0, true));
    ASSERT_TRUE(sanitized.Exception());
    const std::vector<const MemorySnapshot*> windows =
        sanitized.Exception()->ExtraMemory();
    ASSERT_EQ(windows.size(), c.exception_windows);
    if (!windows.empty()) {
      EXPECT_EQ(windows[0], process->exception->extra_memory[0].get());
    }
    EXPECT_THAT(sanitized.Threads()[0]->ExtraMemory(), IsEmpty());
    // The wrapped snapshot has no reader, so even allowed reads find
    // nothing there.
    char byte;
    EXPECT_EQ(sanitized.Memory()->ReadUpTo(kHeap, 1, &byte), 0);

    EXPECT_EQ(sanitized.ProcessID(), 1234);
    EXPECT_EQ(sanitized.Exception()->ThreadID(), 1u);
    EXPECT_EQ(sanitized.Exception()->Context(),
              process->exception->Context());
    UUID report_id;
    sanitized.ReportID(&report_id);
    EXPECT_EQ(report_id, process->report_id);
    EXPECT_EQ(sanitized.System(), process->system.get());
  }
}

}  // namespace
}  // namespace wrenfold
