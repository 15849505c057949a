// Copyright 2026 The Wrenfold Authors
//
// Reads a real process under ptrace: the test program process_reader_child,
// with named worker threads of distinct scheduling values and two of the
// project's shared libraries loaded at run time. What the reader finds is
// checked against what the child reports about itself.

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "gtest/gtest.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/linux/test_support/process_reader_child.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/misc/paths.h"
#include "util/test_support/reporting_child.h"

namespace wrenfold {
namespace {

namespace child = test::process_reader_child;
using Thread = ProcessReaderLinux::Thread;
using Module = ProcessReaderLinux::Module;

class ProcessReaderLinuxLiveTest : public testing::Test {
 protected:
  void SetUp() override {
    gettimeofday(&before_start_, nullptr);
    ASSERT_TRUE(child_.Start("process_reader_child", &report_,
                             sizeof(report_)));
    ASSERT_TRUE(connection_.Initialize(child_.pid()));
    ASSERT_TRUE(reader_.Initialize(&connection_));
  }

  timeval before_start_;
  test::ReportingChild child_;
  child::Report report_;
  DirectPtraceConnection connection_;
  ProcessReaderLinux reader_;
};

TEST_F(ProcessReaderLinuxLiveTest, IdentityAndTimes) {
  EXPECT_EQ(reader_.ProcessID(), child_.pid());
  EXPECT_EQ(reader_.ParentProcessID(), getpid());
  EXPECT_TRUE(reader_.Is64Bit());
  EXPECT_TRUE(reader_.AbortMessage().empty());

  // The start time comes from clock ticks after boot: allow a generous
  // rounding either way.
  timeval start;
  ASSERT_TRUE(reader_.StartTime(&start));
  timeval now;
  gettimeofday(&now, nullptr);
  EXPECT_GE(start.tv_sec, before_start_.tv_sec - 5);
  EXPECT_LE(start.tv_sec, now.tv_sec + 5);

  timeval user, system;
  ASSERT_TRUE(reader_.CPUTimes(&user, &system));
  EXPECT_EQ(user.tv_sec, 0);  // nothing enumerated yet
  EXPECT_EQ(reader_.Threads().size(), 1u + child::kWorkers);
  ASSERT_TRUE(reader_.CPUTimes(&user, &system));
  EXPECT_LT(user.tv_usec, 1000000);
  EXPECT_LT(system.tv_usec, 1000000);
}

TEST_F(ProcessReaderLinuxLiveTest, Threads) {
  const std::vector<Thread>& threads = reader_.Threads();
  ASSERT_EQ(threads.size(), 1u + child::kWorkers);
  EXPECT_EQ(threads[0].tid, child_.pid());

  std::map<pid_t, const Thread*> by_tid;
  for (const Thread& thread : threads) {
    by_tid[thread.tid] = &thread;
  }
  for (const child::Report::Thread& expected : report_.threads) {
    SCOPED_TRACE("thread " + std::to_string(expected.index));
    ASSERT_EQ(by_tid.count(expected.tid), 1u);
    const Thread& thread = *by_tid[expected.tid];
    EXPECT_EQ(thread.name,
              expected.index == 0
                  ? std::string(child::kMainName)
                  : child::kWorkerName + std::to_string(expected.index));

    // The region holds the thread's stack pointer and a variable of its
    // frame, and stays within the cap.
    const uint64_t start = thread.stack_region_address;
    const uint64_t end = start + thread.stack_region_size;
    const uint64_t sp = thread.thread_info.thread_context.t64.rsp;
    EXPECT_LE(start, sp);
    EXPECT_GT(end, sp);
    EXPECT_LE(start, expected.stack_local);
    EXPECT_GT(end, expected.stack_local);
    EXPECT_LE(thread.stack_region_size,
              ProcessReaderLinux::kMaxStackRegionSize);
    if (expected.index != 0) {
      // A worker's TLS block lies above its stack, in the same mapping;
      // the region stops below it.
      EXPECT_GT(thread.thread_info.thread_specific_data_address, sp);
      EXPECT_LE(end, thread.thread_info.thread_specific_data_address);
    }

    ASSERT_TRUE(thread.have_priorities);
    if (expected.index == 1) {
      EXPECT_EQ(thread.nice_value, child::kWorkerNice);
    }
    EXPECT_EQ(thread.sched_policy,
              expected.index == 2 ? SCHED_IDLE : SCHED_OTHER);
    EXPECT_EQ(thread.static_priority, 0);
  }

  // Every thread stays attached: its registers can be read again.
  for (const Thread& thread : threads) {
    ThreadInfo info;
    EXPECT_TRUE(connection_.GetThreadInfo(thread.tid, &info));
  }
}

TEST_F(ProcessReaderLinuxLiveTest, ModulesInLoaderOrder) {
  const std::vector<Module>& modules = reader_.Modules();
  ASSERT_GT(report_.object_count, 0);
  ASSERT_LT(report_.object_count, child::kMaxObjects);
  ASSERT_EQ(modules.size(), static_cast<size_t>(report_.object_count));

  char program[PATH_MAX];
  ASSERT_TRUE(realpath(child_.program().c_str(), program));

  int loaders = 0;
  bool found_one = false;
  bool found_two = false;
  bool found_vdso = false;
  for (size_t i = 0; i < modules.size(); ++i) {
    const child::Report::Object& object = report_.objects[i];
    const Module& module = modules[i];
    SCOPED_TRACE(std::string("object ") + object.name);
    ASSERT_TRUE(module.elf_reader);
    EXPECT_EQ(module.elf_reader->GetLoadBias(),
              static_cast<VMOffset>(object.load_bias));
    EXPECT_EQ(module.elf_reader->Address(), object.start);
    EXPECT_EQ(module.elf_reader->Size(), object.end - object.start);

    if (i == 0) {
      // The loader gives the executable no name: it is named after its
      // mapping.
      EXPECT_EQ(module.type, ModuleSnapshot::kModuleTypeExecutable);
      EXPECT_EQ(module.name, program);
      continue;
    }
    // Each library's file, the system's and the project's, is named after
    // its SONAME.
    EXPECT_EQ(module.name, base::FilePath(object.name).BaseName().value());
    if (module.type == ModuleSnapshot::kModuleTypeDynamicLoader) {
      ++loaders;
      EXPECT_EQ(module.name.rfind("ld-linux", 0), 0u) << module.name;
    } else {
      EXPECT_EQ(module.type, ModuleSnapshot::kModuleTypeSharedLibrary);
    }
    const auto holds = [&](uint64_t address) {
      return address >= object.start && address < object.end;
    };
    if (holds(report_.symbol_one)) {
      EXPECT_EQ(module.name, child::kLibraryOne);
      found_one = true;
    }
    if (holds(report_.symbol_two)) {
      EXPECT_EQ(module.name, child::kLibraryTwo);
      found_two = true;
    }
    if (module.name == "linux-vdso.so.1") {
      found_vdso = true;
    }
  }
  EXPECT_EQ(loaders, 1);
  EXPECT_TRUE(found_one);
  EXPECT_TRUE(found_two);
  EXPECT_TRUE(found_vdso);
}

}  // namespace
}  // namespace wrenfold
