// Copyright 2026 The Wrenfold Authors

#include "util/linux/ptracer.h"

#include <asm/prctl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/linux/scoped_pr_set_dumpable.h"
#include "util/linux/scoped_pr_set_ptracer.h"
#include "util/linux/scoped_ptrace_attach.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/traced_child.h"

// Loads known values into r12-r15 and xmm0 (from the 16 bytes at %rsi),
// pushes the current stack pointer and writes it to file descriptor %edi,
// then waits in pause() forever. The tracer compares what it reads with
// these values.
extern "C" void WrenfoldLoadRegistersAndPause(int fd, const void* xmm0);
extern "C" char WrenfoldLoadRegistersEnd[];
asm(R"(
  .text
  .globl WrenfoldLoadRegistersAndPause
  .type WrenfoldLoadRegistersAndPause, @function
WrenfoldLoadRegistersAndPause:
  movdqu (%rsi), %xmm0
  movabs $0x1122334455667788, %r12
  movabs $0x99aabbccddeeff00, %r13
  movabs $0x0123456789abcdef, %r14
  movabs $0xfedcba9876543210, %r15
  push %rsp
  mov $1, %eax
  mov %rsp, %rsi
  mov $8, %edx
  syscall
1:
  mov $34, %eax
  syscall
  jmp 1b
  .globl WrenfoldLoadRegistersEnd
WrenfoldLoadRegistersEnd:
  .size WrenfoldLoadRegistersAndPause, .-WrenfoldLoadRegistersAndPause
)");

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint64_t kXmm0[2] = {0x0706050403020100, 0x0f0e0d0c0b0a0908};

TEST(Ptracer, ReadsRegistersTheChildLoaded) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int fd) {
    uint64_t fs_base = 0;
    syscall(SYS_arch_prctl, ARCH_GET_FS, &fs_base);
    WriteToParent(fd, fs_base);
    WrenfoldLoadRegistersAndPause(fd, kXmm0);
  }));
  uint64_t fs_base;
  uint64_t stack_pointer;
  ASSERT_TRUE(child.ReadFromChild(&fs_base));
  // Arrives only after the registers are loaded.
  ASSERT_TRUE(child.ReadFromChild(&stack_pointer));

  ScopedPtraceAttach attach;
  ASSERT_TRUE(attach.ResetAttach(child.pid()));
  EXPECT_EQ(TracerPid(child.pid(), child.pid()), std::to_string(getpid()));

  Ptracer ptracer(/*can_log=*/true);
  ASSERT_TRUE(ptracer.Initialize(child.pid()));
  EXPECT_TRUE(ptracer.Is64Bit());

  ThreadInfo info;
  ASSERT_TRUE(ptracer.GetThreadInfo(child.pid(), &info));
  const ThreadContext::t64_t& regs = info.thread_context.t64;
  EXPECT_EQ(regs.r12, 0x1122334455667788u);
  EXPECT_EQ(regs.r13, 0x99aabbccddeeff00u);
  EXPECT_EQ(regs.r14, 0x0123456789abcdefu);
  EXPECT_EQ(regs.r15, 0xfedcba9876543210u);
  EXPECT_EQ(regs.rsp, stack_pointer - 8);
  EXPECT_GE(regs.rip,
            reinterpret_cast<uint64_t>(&WrenfoldLoadRegistersAndPause));
  EXPECT_LE(regs.rip, reinterpret_cast<uint64_t>(WrenfoldLoadRegistersEnd));
  EXPECT_EQ(regs.fs_base, fs_base);
  EXPECT_EQ(info.thread_specific_data_address, fs_base);
  EXPECT_EQ(0, memcmp(info.float_context.f64.fxsave.xmm_space, kXmm0, 16));
  // The power-on default of the SSE control register, which nothing changed.
  EXPECT_EQ(info.float_context.f64.fxsave.mxcsr & 0xffc0u, 0x1f80u);

  EXPECT_TRUE(attach.Reset());
  EXPECT_EQ(TracerPid(child.pid(), child.pid()), "0");
}

TEST(Ptracer, FailsSilentlyWhenItMayNotLog) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int) {}));

  // Not attached: every register request fails.
  Ptracer quiet(/*can_log=*/false);
  {
    LogCapture log;
    EXPECT_FALSE(quiet.Initialize(child.pid()));
    ThreadInfo info;
    EXPECT_FALSE(quiet.GetThreadInfo(child.pid(), &info));
    char buffer[8];
    EXPECT_EQ(quiet.ReadUpTo(child.pid(), 0x10000, sizeof(buffer), buffer),
              -1);
    EXPECT_THAT(log.Messages(), IsEmpty());
  }

  Ptracer loud(/*can_log=*/true);
  LogCapture log;
  EXPECT_FALSE(loud.Initialize(child.pid()));
  const std::vector<std::string> messages = log.Messages();
  EXPECT_THAT(messages, Contains(HasSubstr("ptrace: ")));
  EXPECT_THAT(messages,
              Contains(HasSubstr("Unexpected registers size 0 != 216, 68")));
}

// A child with one readable page of known bytes followed by an unmapped one.
class PtracerReadTest : public testing::Test {
 protected:
  static constexpr size_t kPage = 4096;

  static char Expected(size_t offset) {
    return static_cast<char>((offset * 7 + 3) & 0xff);
  }

  void SetUp() override {
    ASSERT_TRUE(child_.Start([](int fd) {
      char* pages = static_cast<char*>(mmap(nullptr,
                                            2 * kPage,
                                            PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS,
                                            -1,
                                            0));
      if (pages == MAP_FAILED)
        _exit(1);
      for (size_t i = 0; i < kPage; ++i)
        pages[i] = Expected(i);
      // ptrace may read even inaccessible pages; only a hole stops it.
      munmap(pages + kPage, kPage);
      WriteToParent(fd, reinterpret_cast<uint64_t>(pages));
    }));
    ASSERT_TRUE(child_.ReadFromChild(&page_));
    ASSERT_TRUE(attach_.ResetAttach(child_.pid()));
    ASSERT_TRUE(ptracer_.Initialize(child_.pid()));
  }

  TracedChild child_;
  ScopedPtraceAttach attach_;
  Ptracer ptracer_{/*can_log=*/true};
  uint64_t page_ = 0;
};

TEST_F(PtracerReadTest, ReadsUpToTheUnreadablePage) {
  struct Case {
    size_t from_end;  // bytes before the unreadable page where the read starts
    size_t size;
    ssize_t expected;
  };
  const Case kCases[] = {
      {kPage, kPage, kPage},  // the whole page, in whole words
      {kPage - 3, 21, 21},    // unaligned, inside the page
      {kPage - 3, 3, 3},      // only a partial word
      {5, 13, 5},             // first word runs into the hole: page-end read
      {3, 3, 3},              // the partial word alone runs into the hole
      {12, 16, 12},           // one word, then the page's last 4 bytes
      {11, 10, 10},           // one word, then a partial word at the end
      // The third word starts exactly at the hole: the 16 bytes before it
      // are still returned as a short read.
      {16, 24, 16},
      {8, 8, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "from_end " << c.from_end << " size "
                                    << c.size);
    const uint64_t address = page_ + kPage - c.from_end;
    std::vector<char> buffer(c.size + 8, '\x55');
    ASSERT_EQ(ptracer_.ReadUpTo(child_.pid(), address, c.size, buffer.data()),
              c.expected);
    for (ssize_t i = 0; i < c.expected; ++i)
      ASSERT_EQ(buffer[i], Expected(kPage - c.from_end + i)) << i;
    // Nothing is written beyond what was read.
    for (size_t i = c.expected; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], '\x55') << i;
  }
}

TEST_F(PtracerReadTest, EmptyAndUnreadableReads) {
  char buffer[16];
  EXPECT_EQ(ptracer_.ReadUpTo(child_.pid(), page_, 0, buffer), 0);
  // Starting in the hole nothing can be read.
  EXPECT_EQ(ptracer_.ReadUpTo(child_.pid(), page_ + kPage, 8, buffer), -1);
  EXPECT_EQ(ptracer_.ReadUpTo(child_.pid(), page_ + kPage + 4, 3, buffer), -1);
}

TEST(PtraceAttach, DetachOfNothingSucceeds) {
  EXPECT_TRUE(PtraceDetach(-1, true));
  // Never attached: destruction must not touch any process.
  ScopedPtraceAttach attach;
  EXPECT_TRUE(attach.Reset());
}

TEST(PtraceAttach, FailsOnAProcessThatDoesNotExist) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int) { _exit(0); }));
  int status;
  ASSERT_EQ(waitpid(child.pid(), &status, 0), child.pid());
  ScopedPtraceAttach attach;
  LogCapture log;
  EXPECT_FALSE(attach.ResetAttach(child.pid()));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("ptrace: ")));
}

TEST(PtraceAttach, DestructionDetaches) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int) {}));
  {
    ScopedPtraceAttach attach;
    ASSERT_TRUE(attach.ResetAttach(child.pid()));
    EXPECT_EQ(TracerPid(child.pid(), child.pid()),
              std::to_string(getpid()));
  }
  EXPECT_EQ(TracerPid(child.pid(), child.pid()), "0");
}

// Runs in a death-test child, so the test process keeps its own flag. Returns
// 0 or the number of the first check that failed.
int DumpableFlagFollowsScopes() {
  if (prctl(PR_SET_DUMPABLE, 0) != 0)
    return 1;
  {
    ScopedPrSetDumpable dumpable(true);
    if (prctl(PR_GET_DUMPABLE) != 1)
      return 2;
  }
  if (prctl(PR_GET_DUMPABLE) != 0)
    return 3;
  // Already dumpable: stays so afterwards.
  if (prctl(PR_SET_DUMPABLE, 1) != 0)
    return 4;
  { ScopedPrSetDumpable dumpable(true); }
  return prctl(PR_GET_DUMPABLE) == 1 ? 0 : 5;
}

TEST(ScopedPrSetDumpable, SetsTheFlagAndRestoresIt) {
  EXPECT_EXIT(_exit(DumpableFlagFollowsScopes()), testing::ExitedWithCode(0),
              "");
}

TEST(ScopedPrSetPtracer, IsSilentWithoutAPtraceScopeModule) {
  // This machine has no Yama module, so PR_SET_PTRACER fails with EINVAL.
  if (prctl(PR_SET_PTRACER, 0, 0, 0, 0) == 0 || errno != EINVAL)
    GTEST_SKIP() << "PR_SET_PTRACER is supported here";
  LogCapture log;
  { ScopedPrSetPtracer ptracer(getppid(), true); }
  EXPECT_THAT(log.Messages(), IsEmpty());
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
