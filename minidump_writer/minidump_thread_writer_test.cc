// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_thread_writer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_writer/minidump_thread_id_map.h"
#include "snapshot/test_support/test_snapshots.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

// Checks the ID mapping rule: each distinct ID keeps its low 32 bits when no two distinct IDs
// share them; otherwise distinct IDs are numbered from 0 in order of first appearance. For
// example, 0x100000005 and 0x5 both have low bits 5, so they become 0 and 1.
TEST(MinidumpThreadIDMap, LowBitsUnlessTheyCollide) {
  struct Case {
    std::vector<uint64_t> ids;
    std::vector<uint32_t> expected;  // per thread
  };
  const Case cases[] = {
      {{0x7, 0x100000008}, {7, 8}},
      {{0x100000005, 0x5}, {0, 1}},
      {{0x5, 0x100000005}, {0, 1}},
      // A repeated ID is one thread ID, not a collision.
      {{0x9, 0x9, 0x100000003}, {9, 9, 3}},
      {{0x1, 0x100000002, 0x1, 0x200000002}, {0, 1, 0, 2}},
      {{}, {}},
  };
  for (const Case& test_case : cases) {
    std::vector<std::unique_ptr<TestThreadSnapshot>> threads;
    std::vector<const ThreadSnapshot*> pointers;
    for (uint64_t id : test_case.ids) {
      threads.push_back(std::make_unique<TestThreadSnapshot>());
      threads.back()->thread_id = id;
      pointers.push_back(threads.back().get());
    }
    MinidumpThreadIDMap map;
    BuildMinidumpThreadIDMap(pointers, &map);
    // Guards the table itself, so an entry with a wrong number of expectations fails instead of
    // reading past |expected|.
    ASSERT_EQ(test_case.ids.size(), test_case.expected.size());
    for (size_t index = 0; index < test_case.ids.size(); ++index) {
      // Repeated IDs share one map entry, so each ID must appear exactly once.
      ASSERT_EQ(map.count(test_case.ids[index]), 1u);
      // The message reads ids[0], but the loop never runs for the empty case, so that read never
      // happens.
      EXPECT_EQ(map[test_case.ids[index]], test_case.expected[index])
          << "thread " << index << " of case starting "
          << test_case.ids[0];
    }
  }
}

// Threads, their names and the exception all use the same mapped IDs.
TEST(MinidumpThreadListWriter, ThreadsNamesAndExceptionShareMappedIDs) {
  TestProcessSnapshot snapshot;
  // This ID and the next one share low bits 5, so the threads must be numbered 0 and 1 rather than
  // keep those bits.
  TestThreadSnapshot* first = snapshot.AddThread(0x100000005);
  // The checks below expect byte i of this stack to be 9 + i: 9 at offset 0 and 9 + 0x3f at the
  // last byte.
  first->stack = std::make_unique<TestMemorySnapshot>(0x7f00, 0x40, 9);
  first->suspend_count = 2;
  first->priority = 7;
  first->tsd_address = 0xabcdef;
  TestThreadSnapshot* second = snapshot.AddThread(0x5);
  second->name = "worker";
  // second has no stack
  snapshot.exception = std::make_unique<TestExceptionSnapshot>();
  // The exception names the raw ID 0x5, which must come out as the mapped 1.
  snapshot.exception->thread_id = 0x5;
  snapshot.exception->exception = 11;
  snapshot.exception->exception_info = 1;
  snapshot.exception->exception_address = 0xdead;
  snapshot.exception->codes = {11, 1, 0xdead};
  snapshot.exception->cpu.Fill(77);

  const std::string file = WriteMinidumpOf(snapshot);

  // Two thread records follow the 4-byte count.
  const auto* threads = StreamRecord<MINIDUMP_THREAD_LIST>(
      file, kMinidumpStreamTypeThreadList, 4u + 2 * sizeof(MINIDUMP_THREAD));
  ASSERT_TRUE(threads);
  ASSERT_EQ(threads->NumberOfThreads, 2u);
  const MINIDUMP_THREAD& t0 = threads->Threads[0];
  const MINIDUMP_THREAD& t1 = threads->Threads[1];
  EXPECT_EQ(t0.ThreadId, 0u);
  EXPECT_EQ(t1.ThreadId, 1u);
  EXPECT_EQ(t0.SuspendCount, 2u);
  EXPECT_EQ(t0.Priority, 7u);
  EXPECT_EQ(t0.PriorityClass, 0u);
  // Unary + passes the field to EXPECT_EQ by value rather than by reference.
  EXPECT_EQ(+t0.Teb, 0xabcdefu);

  // The first thread's stack: listed in the memory list with identical
  // values, and its bytes in the file.
  EXPECT_EQ(+t0.Stack.StartOfMemoryRange, 0x7f00u);
  EXPECT_EQ(t0.Stack.Memory.DataSize, 0x40u);
  // The stack bytes are placed on a 16-byte boundary.
  EXPECT_EQ(t0.Stack.Memory.Rva % 16, 0u);
  const auto* stack_bytes = static_cast<const uint8_t*>(
      BytesAt(file, t0.Stack.Memory.Rva, t0.Stack.Memory.DataSize));
  ASSERT_TRUE(stack_bytes);
  EXPECT_EQ(stack_bytes[0], 9);
  EXPECT_EQ(stack_bytes[0x3f], 9 + 0x3f);
  // The second has none and is not in the memory list.
  EXPECT_EQ(+t1.Stack.StartOfMemoryRange, 0u);
  EXPECT_EQ(t1.Stack.Memory.DataSize, 0u);
  EXPECT_EQ(t1.Stack.Memory.Rva, 0u);
  const auto* memory =
      StreamRecord<MINIDUMP_MEMORY_LIST>(file, kMinidumpStreamTypeMemoryList);
  ASSERT_TRUE(memory);
  // Only the first thread's stack is listed; no thread has extra memory here.
  ASSERT_EQ(memory->NumberOfMemoryRanges, 1u);
  // The memory list entry must match the thread's Stack descriptor byte for byte.
  EXPECT_EQ(memcmp(&memory->MemoryRanges[0], &t0.Stack, sizeof(t0.Stack)), 0);

  // Contexts follow the list in thread order and carry each thread's rip.
  for (size_t index = 0; index < 2; ++index) {
    const MINIDUMP_THREAD& thread = threads->Threads[index];
    ASSERT_EQ(thread.ThreadContext.DataSize, sizeof(MinidumpContextAMD64));
    EXPECT_EQ(thread.ThreadContext.Rva % 16, 0u);
    const auto* context =
        RecordAtLocation<MinidumpContextAMD64>(file, thread.ThreadContext);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->rip, snapshot.threads[index]->cpu.x86_64.rip);
  }
  EXPECT_LT(t0.ThreadContext.Rva, t1.ThreadContext.Rva);

  // Names: every thread, the unnamed one pointing to an empty string.
  const auto* names = StreamRecord<MINIDUMP_THREAD_NAME_LIST>(
      file, kMinidumpStreamTypeThreadNameList, 4u + 2 * 12);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->NumberOfThreadNames, 2u);
  EXPECT_EQ(names->ThreadNames[0].ThreadId, 0u);
  EXPECT_EQ(names->ThreadNames[1].ThreadId, 1u);
  // A thread without a name still gets an entry, pointing to an empty string.
  EXPECT_EQ(UTF16StringAt(file, +names->ThreadNames[0].RvaOfThreadName), u"");
  EXPECT_EQ(UTF16StringAt(file, +names->ThreadNames[1].RvaOfThreadName),
            u"worker");

  // The exception.
  const MINIDUMP_DIRECTORY* exception_entry =
      FindStream(file, kMinidumpStreamTypeException);
  ASSERT_TRUE(exception_entry);
  EXPECT_EQ(exception_entry->Location.DataSize, 168u);
  const auto* exception = RecordAtLocation<MINIDUMP_EXCEPTION_STREAM>(
      file, exception_entry->Location);
  ASSERT_TRUE(exception);
  // The exception's raw ID 0x5 goes through the same map as the threads, giving 1.
  EXPECT_EQ(exception->ThreadId, 1u);
  EXPECT_EQ(exception->ExceptionRecord.ExceptionCode, 11u);
  EXPECT_EQ(exception->ExceptionRecord.ExceptionFlags, 1u);
  EXPECT_EQ(+exception->ExceptionRecord.ExceptionRecord, 0u);
  EXPECT_EQ(+exception->ExceptionRecord.ExceptionAddress, 0xdeadu);
  ASSERT_EQ(exception->ExceptionRecord.NumberParameters, 3u);
  EXPECT_EQ(+exception->ExceptionRecord.ExceptionInformation[2], 0xdeadu);
  // Only three codes were given, so the fourth parameter is zero.
  EXPECT_EQ(+exception->ExceptionRecord.ExceptionInformation[3], 0u);
  const auto* exception_context =
      RecordAtLocation<MinidumpContextAMD64>(file, exception->ThreadContext);
  ASSERT_TRUE(exception_context);
  EXPECT_EQ(exception_context->rip, snapshot.exception->cpu.x86_64.rip);
}

// When no thread has a name, the name list stream is left out entirely.
TEST(MinidumpThreadNameListWriter, NoNamesNoStream) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  snapshot.AddThread(2);
  const std::string file = WriteMinidumpOf(snapshot);
  EXPECT_FALSE(FindStream(file, kMinidumpStreamTypeThreadNameList));
}

TEST(MinidumpExceptionWriter, ThreadMissingFromMapKeepsLowBitsAndWarns) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  snapshot.exception = std::make_unique<TestExceptionSnapshot>();
  snapshot.exception->thread_id = 0x300000042;
  LogCapture log;
  const std::string file = WriteMinidumpOf(snapshot);
  const std::vector<std::string> messages = log.Messages();
  const auto* exception = StreamRecord<MINIDUMP_EXCEPTION_STREAM>(
      file, kMinidumpStreamTypeException);
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->ThreadId, 0x42u);
  ASSERT_EQ(messages.size(), 1u);
  // 0x300000042 is 3 * 4294967296 + 66 = 12884901954; the warning must print the unmapped ID in
  // decimal, while the stream keeps its low bits, 0x42.
  EXPECT_NE(messages[0].find("12884901954"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
