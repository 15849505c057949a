// Copyright 2026 The Wrenfold Authors

#include "util/linux/thread_info.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/process/process_memory_linux.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

TEST(ThreadInfo, StartsZeroed) {
  ThreadInfo info;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&info);
  for (size_t i = 0; i < sizeof(info); ++i)
    ASSERT_EQ(bytes[i], 0) << i;
}

// The fixture kit: what later tests of 32-bit clients rely on.
TEST(FakePtraceConnection, ThreadsRegistersAndAttachments) {
  constexpr pid_t kPid = 4242;
  FakePtraceConnection connection(kPid, false);
  ThreadInfo main_thread;
  main_thread.thread_context.t32.eip = 0x8048000;
  main_thread.thread_specific_data_address = 0xf7d00000;
  ThreadInfo other;
  other.thread_context.t32.eip = 0x8049000;
  connection.AddThread(kPid, main_thread);
  connection.AddThread(kPid + 1, other);

  EXPECT_FALSE(connection.Is64Bit());
  std::vector<pid_t> threads;
  ASSERT_TRUE(connection.Threads(&threads));
  EXPECT_EQ(threads, (std::vector<pid_t>{kPid, kPid + 1}));

  ThreadInfo info;
  ASSERT_TRUE(connection.GetThreadInfo(kPid, &info));
  EXPECT_EQ(info.thread_context.t32.eip, 0x8048000u);
  EXPECT_EQ(info.thread_specific_data_address, 0xf7d00000u);

  // Registers of a thread that is not attached cannot be read.
  {
    LogCapture quiet;
    EXPECT_FALSE(connection.GetThreadInfo(kPid + 1, &info));
    EXPECT_FALSE(connection.Attach(kPid + 2));
  }
  ASSERT_TRUE(connection.Attach(kPid + 1));
  ASSERT_TRUE(connection.GetThreadInfo(kPid + 1, &info));
  EXPECT_EQ(info.thread_context.t32.eip, 0x8049000u);
}

TEST(FakePtraceConnection, MemoryNeverReadsALiveProcess) {
  // Even with the ID of a live process (this one), the fake's memory reader
  // reads only the fake segments.
  static const char kLocal[] = "local bytes";
  FakePtraceConnection connection(getpid(), true);
  connection.fake_memory()->AddSegment(0x1000, std::string("fake\0", 5));
  ProcessMemoryLinux* memory = connection.Memory();
  std::string string;
  ASSERT_TRUE(memory->ReadCStringSizeLimited(0x1000, 64, &string));
  EXPECT_EQ(string, "fake");
  char out[sizeof(kLocal)];
  {
    LogCapture quiet;
    EXPECT_EQ(memory->ReadUpTo(reinterpret_cast<VMAddress>(kLocal),
                               sizeof(out),
                               out),
              -1);
  }
  EXPECT_EQ(connection.ReadUpTo(0x1002, 2, out), 2);
  EXPECT_EQ(std::string(out, 2), "ke");
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
