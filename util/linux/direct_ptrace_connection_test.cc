// Copyright 2026 The Wrenfold Authors

#include "util/linux/direct_ptrace_connection.h"

#include <asm/prctl.h>
#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/linux/proc_task_reader.h"
#include "util/process/process_memory_linux.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

constexpr size_t kPage = 4096;
constexpr int kExtraThreads = 2;

// What each thread of the child reports about itself.
struct ThreadReport {
  uint64_t tid;
  uint64_t fs_base;
};

// Where the child keeps its test data: a page of known bytes followed by an
// unmapped page, with C strings ending right at the hole.
// A second, wider region: more pages of known bytes than the memory reader
// caches.
struct MemoryReport {
  uint64_t page;
  uint64_t wide;
};

constexpr size_t kWidePages = ProcessMemoryLinux::kCachedPages + 3;

// 16 bytes with its NUL, so the word after it starts exactly at the hole.
constexpr char kEndString[] = "fifteen chars!!";
static_assert(sizeof(kEndString) == 16);

char Expected(size_t offset) {
  return static_cast<char>((offset * 5 + 1) & 0xff);
}

ThreadReport ReportSelf() {
  ThreadReport report;
  report.tid = static_cast<uint64_t>(syscall(SYS_gettid));
  syscall(SYS_arch_prctl, ARCH_GET_FS, &report.fs_base);
  return report;
}

void* ThreadMain(void* arg) {
  WriteToParent(*static_cast<int*>(arg), ReportSelf());
  for (;;)
    pause();
}

void ChildBody(int fd) {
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
  memcpy(pages + kPage - sizeof(kEndString), kEndString, sizeof(kEndString));
  munmap(pages + kPage, kPage);
  char* wide = static_cast<char*>(mmap(nullptr,
                                       kWidePages * kPage,
                                       PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS,
                                       -1,
                                       0));
  if (wide == MAP_FAILED)
    _exit(1);
  for (size_t i = 0; i < kWidePages * kPage; ++i)
    wide[i] = Expected(i);
  WriteToParent(fd,
                MemoryReport{reinterpret_cast<uint64_t>(pages),
                             reinterpret_cast<uint64_t>(wide)});

  WriteToParent(fd, ReportSelf());
  static int write_fd;
  write_fd = fd;
  for (int i = 0; i < kExtraThreads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ThreadMain, &write_fd) != 0)
      _exit(1);
  }
}

class DirectPtraceConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(child_.Start(ChildBody));
    MemoryReport memory;
    ASSERT_TRUE(child_.ReadFromChild(&memory));
    page_ = memory.page;
    wide_ = memory.wide;
    for (int i = 0; i < 1 + kExtraThreads; ++i) {
      ThreadReport report;
      ASSERT_TRUE(child_.ReadFromChild(&report));
      fs_bases_[static_cast<pid_t>(report.tid)] = report.fs_base;
    }
    ASSERT_EQ(fs_bases_.count(child_.pid()), 1u);
  }

  TracedChild child_;
  uint64_t page_ = 0;
  uint64_t wide_ = 0;
  std::map<pid_t, uint64_t> fs_bases_;  // tid → its TLS base
};

TEST_F(DirectPtraceConnectionTest, AttachesToEveryThreadAndDetachesOnDestruction) {
  {
    DirectPtraceConnection connection;
    ASSERT_TRUE(connection.Initialize(child_.pid()));
    EXPECT_EQ(connection.GetProcessID(), child_.pid());
    EXPECT_TRUE(connection.Is64Bit());

    std::vector<pid_t> threads;
    ASSERT_TRUE(connection.Threads(&threads));
    std::sort(threads.begin(), threads.end());
    std::vector<pid_t> expected;
    for (const auto& [tid, fs_base] : fs_bases_)
      expected.push_back(tid);
    EXPECT_EQ(threads, expected);

    for (const auto& [tid, fs_base] : fs_bases_) {
      SCOPED_TRACE(tid);
      if (tid != child_.pid()) {
        ASSERT_TRUE(connection.Attach(tid));
      }
      EXPECT_EQ(TracerPid(child_.pid(), tid), std::to_string(getpid()));
      ThreadInfo info;
      ASSERT_TRUE(connection.GetThreadInfo(tid, &info));
      EXPECT_EQ(info.thread_specific_data_address, fs_base);
    }

    // Files of the process as the tracer sees them.
    std::string comm;
    ASSERT_TRUE(connection.ReadFileContents(
        base::FilePath("/proc/" + std::to_string(child_.pid()) + "/comm"),
        &comm));
    EXPECT_FALSE(comm.empty());
  }
  for (const auto& [tid, fs_base] : fs_bases_)
    EXPECT_EQ(TracerPid(child_.pid(), tid), "0") << tid;
}

char ProcessState(pid_t pid);

// AttachThreads() stops every listed thread that exists (all of them
// stopped, in the order given), leaves out one that does not, and the
// connection's end lets them all run again.
TEST_F(DirectPtraceConnectionTest, AttachThreadsStopsThemAllAtOnce) {
  std::vector<pid_t> others;
  for (const auto& [tid, fs_base] : fs_bases_) {
    if (tid != child_.pid())
      others.push_back(tid);
  }
  std::reverse(others.begin(), others.end());
  std::vector<pid_t> asked = others;
  asked.insert(asked.begin() + 1, 0x7ffffff0);  // no such thread
  {
    DirectPtraceConnection connection;
    ASSERT_TRUE(connection.Initialize(child_.pid()));
    std::vector<pid_t> attached = {1};
    {
      LogCapture log;
      connection.AttachThreads(asked, &attached);
    }
    EXPECT_EQ(attached, others);
    for (const pid_t tid : others) {
      SCOPED_TRACE(tid);
      EXPECT_EQ(TracerPid(child_.pid(), tid), std::to_string(getpid()));
      EXPECT_EQ(ProcessState(tid), 't');
      ThreadInfo info;
      ASSERT_TRUE(connection.GetThreadInfo(tid, &info));
      EXPECT_EQ(info.thread_specific_data_address, fs_bases_[tid]);
    }
  }
  for (const auto& [tid, fs_base] : fs_bases_)
    EXPECT_EQ(TracerPid(child_.pid(), tid), "0") << tid;
}

TEST_F(DirectPtraceConnectionTest, ReadsMemoryThroughTheMemFile) {
  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child_.pid()));
  ProcessMemoryLinux* memory = connection.Memory();
  ASSERT_TRUE(memory);
  EXPECT_EQ(connection.Memory(), memory);
  EXPECT_EQ(memory->PointerToAddress(0xff00000000001000), 0xff00000000001000u);

  std::vector<char> out(kPage + 64);
  ASSERT_TRUE(memory->Read(page_ + 3, 1000, out.data()));
  for (size_t i = 0; i < 1000; ++i)
    ASSERT_EQ(out[i], Expected(i + 3)) << i;

  // A read that runs into the hole is short.
  EXPECT_EQ(memory->ReadUpTo(page_ + kPage - 100, 200, out.data()), 100);
  std::string string;
  ASSERT_TRUE(memory->ReadCStringSizeLimited(page_ + kPage - sizeof(kEndString), kPage, &string));
  EXPECT_EQ(string, kEndString);
  EXPECT_EQ(memory->ReadUpTo(page_ + kPage, 8, out.data()), -1);
}

TEST_F(DirectPtraceConnectionTest, SmallReadsAcrossPagesAndEvictions) {
  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child_.pid()));
  ProcessMemoryLinux* memory = connection.Memory();
  char out[kPage];

  // A read into a page not yet seen stops at the end of the first page (a
  // short count, as the interface allows); one whose pages are both at hand
  // is whole.
  const size_t last = (kWidePages - 1) * kPage;
  EXPECT_EQ(memory->ReadUpTo(wide_ + last - 10, 20, out), 10);
  EXPECT_EQ(memory->ReadUpTo(wide_ + last - 10, 20, out), 10);
  EXPECT_EQ(out[0], Expected(last - 10));
  ASSERT_TRUE(memory->Read(wide_ + last, 1, out));
  EXPECT_EQ(memory->ReadUpTo(wide_ + last - 10, 20, out), 20);
  EXPECT_EQ(out[19], Expected(last + 9));

  // Reads that straddle every page boundary of a region wider than the
  // cache, twice over so that later passes meet evicted pages, then a whole
  // page read from an unaligned start.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t page = 1; page < kWidePages; ++page) {
      SCOPED_TRACE(page);
      const size_t offset = page * kPage - 24;
      ASSERT_TRUE(memory->Read(wide_ + offset, 48, out));
      for (size_t i = 0; i < 48; ++i)
        ASSERT_EQ(out[i], Expected(offset + i)) << i;
    }
  }
  ASSERT_TRUE(memory->Read(wide_ + 100, kPage, out));
  for (size_t i = 0; i < kPage; ++i)
    ASSERT_EQ(out[i], Expected(100 + i)) << i;
}

TEST_F(DirectPtraceConnectionTest, ReadsMemoryThroughPtraceWords) {
  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child_.pid()));
  // The reader the connection falls back to when the mem file cannot be
  // opened (it always can be here, running as root).
  ProcessMemoryLinux memory(
      [&connection](VMAddress address, size_t size, void* buffer) {
        return connection.ReadUpTo(address, size, buffer);
      });

  std::vector<char> out(kPage);
  ASSERT_TRUE(memory.Read(page_ + 5, 1001, out.data()));
  for (size_t i = 0; i < 1001; ++i)
    ASSERT_EQ(out[i], Expected(i + 5)) << i;

  // The 4096-byte string chunk runs into the hole after two whole words;
  // the word after them starts in the hole, so the read comes back short.
  std::string string;
  ASSERT_TRUE(memory.ReadCStringSizeLimited(page_ + kPage - sizeof(kEndString), kPage, &string));
  EXPECT_EQ(string, kEndString);
  // And here the page's last word is read on its own.
  ASSERT_TRUE(memory.ReadCStringSizeLimited(page_ + kPage - 9, kPage, &string));
  EXPECT_EQ(string, " chars!!");
  EXPECT_EQ(memory.ReadUpTo(page_ + kPage - 100, 200, out.data()), 100);
}

TEST(ReadThreadIDs, ListsTheTaskDirectory) {
  std::vector<pid_t> tids = {12345};
  ASSERT_TRUE(ReadThreadIDs(getpid(), &tids));
  EXPECT_NE(std::find(tids.begin(), tids.end(), getpid()), tids.end());
  EXPECT_EQ(std::find(tids.begin(), tids.end(), 12345), tids.end());

  TracedChild child;
  ASSERT_TRUE(child.Start([](int) { _exit(0); }));
  int status;
  ASSERT_EQ(waitpid(child.pid(), &status, 0), child.pid());
  EXPECT_FALSE(ReadThreadIDs(child.pid(), &tids));
}

TEST(DirectPtraceConnection, InitializeFailsOnAMissingProcess) {
  TracedChild child;
  ASSERT_TRUE(child.Start([](int) { _exit(0); }));
  int status;
  ASSERT_EQ(waitpid(child.pid(), &status, 0), child.pid());
  DirectPtraceConnection connection;
  EXPECT_FALSE(connection.Initialize(child.pid()));
}

// The process state letter of |pid| from /proc, or 0.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size()
             ? 0
             : line[paren + 2];
}

// A traced process killed while stopped is shown, dead, to its tracer alone:
// its real parent cannot reap it until the tracer collects it. A connection
// must do so when it is destroyed, or a long-lived handler would keep every
// client killed during a capture from its parent. Here the tracer is this
// process and the real parent a forked helper, which reports whether it
// could reap the killed child before the connection went away for good
// (this process stays alive throughout, so nothing else releases it).
TEST(DirectPtraceConnection, CollectsATraceeKilledWhileStopped) {
  int to_test[2];
  int to_helper[2];
  ASSERT_EQ(pipe2(to_test, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(to_helper, O_CLOEXEC), 0);
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    const pid_t child = fork();
    if (child == 0) {
      while (true)
        pause();
    }
    char go;
    if (write(to_test[1], &child, sizeof(child)) != sizeof(child) ||
        read(to_helper[0], &go, 1) != 1) {
      _exit(2);
    }
    kill(child, SIGKILL);
    // A generous bound: a reap that works takes milliseconds.
    for (int i = 0; i < 3000; ++i) {
      int status;
      if (waitpid(child, &status, WNOHANG) == child)
        _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 3);
      usleep(10000);
    }
    _exit(1);
  }
  close(to_test[1]);
  close(to_helper[0]);
  pid_t child;
  ASSERT_EQ(read(to_test[0], &child, sizeof(child)),
            static_cast<ssize_t>(sizeof(child)));

  // Captures only what the connection's destruction logs.
  std::optional<LogCapture> log;
  {
    DirectPtraceConnection connection;
    ASSERT_TRUE(connection.Initialize(child));
    ASSERT_EQ(write(to_helper[1], "k", 1), 1);
    // Dead, and a zombie that only its tracer can see through.
    while (ProcessState(child) != 'Z')
      usleep(1000);
    log.emplace();
  }
  // The failed detach is logged.
  EXPECT_THAT(log->Messages(), Contains(HasSubstr("ptrace")));

  int status;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the killed child could not be reaped";
  close(to_test[0]);
  close(to_helper[1]);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
