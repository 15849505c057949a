// Copyright 2026 The Wrenfold Authors

#include "util/linux/thread_info.h"

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/process/process_memory_linux.h"

namespace wrenfold {
namespace test {
namespace {

// 32-bit x86 programs cannot run on this machine, so the 32-bit register
// records are checked against byte images laid out as the kernel delivers
// them for an i386 task (NT_PRSTATUS and NT_PRXFPREG).
TEST(ThreadInfo, ThirtyTwoBitRegisterImages) {
  // ebx ecx edx esi edi ebp eax xds xes xfs xgs orig_eax eip xcs eflags esp
  // xss, in this order.
  uint32_t prstatus[17];
  for (uint32_t i = 0; i < 17; ++i)
    prstatus[i] = 0x10000000 + i;
  ThreadInfo info;
  static_assert(sizeof(prstatus) == sizeof(ThreadContext::t32_t));
  memcpy(&info.thread_context.t32, prstatus, sizeof(prstatus));
  const ThreadContext::t32_t& t32 = info.thread_context.t32;
  EXPECT_EQ(t32.ebx, 0x10000000u);
  EXPECT_EQ(t32.eax, 0x10000006u);
  EXPECT_EQ(t32.xgs, 0x1000000au);
  EXPECT_EQ(t32.orig_eax, 0x1000000bu);
  EXPECT_EQ(t32.eip, 0x1000000cu);
  EXPECT_EQ(t32.esp, 0x1000000fu);
  EXPECT_EQ(t32.xss, 0x10000010u);

  // fxsave: cwd swd twd fop, then fip fcs foo fos as 32-bit words.
  unsigned char fxsave[512] = {};
  const uint16_t words16[4] = {0x037f, 0x0001, 0x00ff, 0x0123};
  const uint32_t words32[6] = {0x08048000, 0x23, 0xbfff0000, 0x2b, 0x1f80, 0};
  memcpy(fxsave, words16, sizeof(words16));
  memcpy(fxsave + 8, words32, sizeof(words32));
  fxsave[32] = 0x11;   // st0's first byte
  fxsave[160] = 0x22;  // xmm0's first byte
  fxsave[287] = 0x33;  // xmm7's last byte
  memcpy(&info.float_context.f32.fxsave, fxsave, sizeof(fxsave));
  const auto& f32 = info.float_context.f32.fxsave;
  EXPECT_EQ(f32.cwd, 0x037f);
  EXPECT_EQ(f32.twd, 0x00ff);
  EXPECT_EQ(f32.fop, 0x0123);
  EXPECT_EQ(f32.fip, 0x08048000u);
  EXPECT_EQ(f32.fcs, 0x23u);
  EXPECT_EQ(f32.foo, 0xbfff0000u);
  EXPECT_EQ(f32.fos, 0x2bu);
  EXPECT_EQ(f32.mxcsr, 0x1f80u);
  EXPECT_EQ(f32.st_space[0], 0x11u);
  EXPECT_EQ(f32.xmm_space[0], 0x22u);
  EXPECT_EQ(f32.xmm_space[31], 0x33000000u);
}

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
  testing::internal::CaptureStderr();
  EXPECT_FALSE(connection.GetThreadInfo(kPid + 1, &info));
  EXPECT_FALSE(connection.Attach(kPid + 2));
  testing::internal::GetCapturedStderr();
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
  ASSERT_TRUE(memory->ReadCString(0x1000, &string));
  EXPECT_EQ(string, "fake");
  char out[sizeof(kLocal)];
  testing::internal::CaptureStderr();
  EXPECT_EQ(memory->ReadUpTo(reinterpret_cast<VMAddress>(kLocal),
                             sizeof(out),
                             out),
            -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(connection.ReadUpTo(0x1002, 2, out), 2);
  EXPECT_EQ(std::string(out, 2), "ke");
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
