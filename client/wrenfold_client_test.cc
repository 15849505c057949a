// Copyright 2026 The Wrenfold Authors

#include "client/wrenfold_client.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/signal_stack.h"
#include "util/test_support/child_process.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/string/split_string.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// How long the detached handler may take to write what it was given.
constexpr int kOutputTimeoutSeconds = 10;

struct ArgvCase {
  const char* name;
  std::string database;
  std::string metrics_dir;
  std::string url;
  std::string http_proxy;
  std::map<std::string, std::string> annotations;
  std::vector<std::string> arguments;
  std::vector<std::string> attachments;
  std::string crash_reporter;
  std::string crash_envelope;
  std::vector<std::string> expected;  // after the handler's path
};

TEST(WrenfoldClient, BuildHandlerArgvStrings) {
  const ArgvCase cases[] = {
      {"nothing", "", "", "", "", {}, {}, {}, "", "", {}},
      {"arguments before options",
       "db",
       "",
       "u",
       "",
       {},
       {"--a", "--b"},
       {},
       "",
       "",
       {"--a", "--b", "--database=db", "--url=u"}},
      {"every option, annotations in key order",
       "/var/db",
       "/m",
       "https://host/submit?a=1&b=2",
       "<empty>",
       {{"zeta", "last"}, {"alpha", "x=y"}, {"mid", ""}},
       {"--no-rate-limit"},
       {"/tmp/one", "/tmp/two"},
       "/usr/bin/reporter",
       "/tmp/envelope",
       {"--no-rate-limit",
        "--database=/var/db",
        "--metrics-dir=/m",
        "--url=https://host/submit?a=1&b=2",
        "--http-proxy=<empty>",
        "--annotation=alpha=x=y",
        "--annotation=mid=",
        "--annotation=zeta=last",
        "--attachment=/tmp/one",
        "--attachment=/tmp/two",
        "--crash-reporter=/usr/bin/reporter",
        "--crash-envelope=/tmp/envelope"}},
      {"values with spaces stay one argument",
       "my db",
       "",
       "",
       "",
       {{"k k", "v v"}},
       {},
       {},
       "",
       "",
       {"--database=my db", "--annotation=k k=v v"}},
  };

  for (const ArgvCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected = {"/path/to/handler"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(WrenfoldClient::BuildHandlerArgvStrings(
                  "/path/to/handler",
                  c.database,
                  c.metrics_dir,
                  c.url,
                  c.http_proxy,
                  c.annotations,
                  c.arguments,
                  c.attachments,
                  c.crash_reporter,
                  c.crash_envelope),
              expected);
  }
}

// StartHandler starts the program with the full command line, and the
// program inherits exactly the socket that --initial-client-fd names,
// although it was created close-on-exec. The recorder stands in for the
// handler: it writes down what it was given and exits.
TEST(WrenfoldClient, StartHandlerPassesCommandLineAndSocket) {
  test::ScopedTempDir temp_dir;
  const base::FilePath output = temp_dir.path().Append("argv");
  const base::FilePath recorder =
      test::TestProgramPath("handler_command_line_recorder");

  // In a child, since StartHandler installs the crash handlers for good.
  ASSERT_EQ(test::RunInChild([&output, &recorder] {
    setenv("WRENFOLD_RECORDER_OUTPUT", output.value().c_str(), 1);
    WrenfoldClient client;
    const bool started = client.StartHandler(recorder.value(),
                                             "db",
                                             "",
                                             "u",
                                             "",
                                             {{"k", "v"}},
                                             {"--a", "--b"},
                                             true,
                                             false,
                                             {},
                                             "",
                                             /*wait_for_upload=*/true);
    int sock = -1;
    pid_t pid = -1;
    // Without Yama the handler's ID is not asked for and stays 0.
    const bool recorded = WrenfoldClient::GetHandlerSocket(&sock, &pid) &&
                          sock >= 0 && pid == 0;
    return started && recorded ? 0 : 1;
  }), 0);

  // The handler runs detached: its output is all there is to wait for.
  ASSERT_TRUE(test::WaitForFile(output, kOutputTimeoutSeconds));
  std::string contents;
  ASSERT_TRUE(LoggingReadEntireFile(output, &contents));
  std::vector<std::string> lines = SplitString(contents, '\n');
  // Every line ends with a newline: the piece after the last one is empty.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), 10u);
  const std::string fd_argument = lines[6];
  ASSERT_THAT(fd_argument, HasSubstr("--initial-client-fd="));
  const std::string fd = fd_argument.substr(strlen("--initial-client-fd="));
  EXPECT_THAT(lines,
              ElementsAre(recorder.value(),
                          "--a",
                          "--b",
                          "--database=db",
                          "--url=u",
                          "--annotation=k=v",
                          fd_argument,
                          "--shared-client-connection",
                          "--wait-for-upload",
                          "inherited " + fd + " socket"));
}

// The size of the calling thread's enabled alternate stack, 0 for none.
size_t CurrentSignalStackSize() {
  stack_t stack;
  if (sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE)) {
    return 0;
  }
  return stack.ss_size;
}

// The permissions of the mapping that holds |address| in /proc/self/maps
// ("rw-p" and so on), or "" when none does.
std::string PermissionsAt(const void* address) {
  std::string maps;
  EXPECT_TRUE(LoggingReadEntireFile(base::FilePath("/proc/self/maps"), &maps));
  const uintptr_t wanted = reinterpret_cast<uintptr_t>(address);
  for (const std::string& line : SplitString(maps, '\n')) {
    unsigned long low, high;
    char permissions[5];
    if (sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, permissions) == 3 &&
        wanted >= low && wanted < high) {
      return permissions;
    }
  }
  return "";
}

size_t WantedSignalStackSize() {
  const size_t page = getpagesize();
  return (sysconf(_SC_SIGSTKSZ) + page - 1) / page * page;
}

// Threads started by this program and by a library loaded later get an
// alternate stack of at least the wanted size (threads of the system's
// pthread_create() start with none).
TEST(WrenfoldClient, NewThreadsStartWithSignalStack) {
  size_t size = 0;
  std::thread([&size] { size = CurrentSignalStackSize(); }).join();
  EXPECT_GE(size, WantedSignalStackSize());

  const std::string library =
      test::TestProgramPath("libthread_starter.so").value();
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  auto start = reinterpret_cast<bool (*)(size_t*)>(
      dlsym(handle, "ThreadStarterSignalStackSize"));
  ASSERT_TRUE(start);
  size = 0;
  ASSERT_TRUE(start(&size));
  EXPECT_GE(size, WantedSignalStackSize());
  dlclose(handle);
}

// A thread whose alternate stack is big enough keeps it; a thread without
// one gets a writable stack, the same one on a second call, given back when
// the thread ends.
TEST(WrenfoldClient, InitializeSignalStackForThread) {
  std::thread([] {
    const size_t size = WantedSignalStackSize() + getpagesize();
    void* own = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(own, MAP_FAILED);
    stack_t stack = {};
    stack.ss_sp = own;
    stack.ss_size = size;
    ASSERT_EQ(sigaltstack(&stack, nullptr), 0);
    EXPECT_TRUE(WrenfoldClient::InitializeSignalStackForThread());
    stack_t now;
    ASSERT_EQ(sigaltstack(nullptr, &now), 0);
    EXPECT_EQ(now.ss_sp, own);
    stack.ss_flags = SS_DISABLE;
    ASSERT_EQ(sigaltstack(&stack, nullptr), 0);
    munmap(own, size);
  }).join();

  void* made = nullptr;
  std::thread([&made] {
    // Drop what the thread started with, as a thread of a program that
    // does not use this library would have none.
    stack_t disable = {};
    disable.ss_flags = SS_DISABLE;
    ASSERT_EQ(sigaltstack(&disable, nullptr), 0);
    ASSERT_TRUE(WrenfoldClient::InitializeSignalStackForThread());
    stack_t first;
    ASSERT_EQ(sigaltstack(nullptr, &first), 0);
    EXPECT_FALSE(first.ss_flags & SS_DISABLE);
    EXPECT_EQ(first.ss_size, WantedSignalStackSize());
    made = first.ss_sp;

    char* const stack_start = static_cast<char*>(first.ss_sp);
    EXPECT_EQ(PermissionsAt(stack_start), "rw-p");
    EXPECT_EQ(PermissionsAt(stack_start + first.ss_size - 1), "rw-p");
    memset(first.ss_sp, 0xa5, first.ss_size);

    ASSERT_EQ(sigaltstack(&disable, nullptr), 0);
    ASSERT_TRUE(WrenfoldClient::InitializeSignalStackForThread());
    stack_t second;
    ASSERT_EQ(sigaltstack(nullptr, &second), 0);
    EXPECT_EQ(second.ss_sp, first.ss_sp);
  }).join();

  // The thread's end gave the stack back: the next thread that needs one
  // gets it.
  ASSERT_TRUE(made);
  void* reused = nullptr;
  std::thread([&reused] {
    stack_t disable = {};
    disable.ss_flags = SS_DISABLE;
    ASSERT_EQ(sigaltstack(&disable, nullptr), 0);
    ASSERT_TRUE(WrenfoldClient::InitializeSignalStackForThread());
    stack_t stack;
    ASSERT_EQ(sigaltstack(nullptr, &stack), 0);
    reused = stack.ss_sp;
  }).join();
  EXPECT_EQ(reused, made);
}

// Stacks are handed out under a lock: a fork while another thread holds it
// must not leave the child's copy held, or the child's first thread would
// wait for its stack for good.
TEST(WrenfoldClient, ChildForkedWhileStackLockIsHeldStartsThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  std::thread holder([&] {
    ScopedSignalStackPoolLockForTesting lock;
    {
      std::lock_guard<std::mutex> guard(mutex);
      held = true;
    }
    changed.notify_all();
    // Long enough for the fork below to start while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [&held] { return held; });
  }
  const pid_t child = fork();
  if (child == 0) {
    std::thread([] {}).join();
    _exit(0);
  }
  holder.join();
  ASSERT_GT(child, 0);
  int status;
  ASSERT_TRUE(test::WaitOrKill(child, &status, 5))
      << "the child's thread never started";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The lines of /proc/self/maps.
size_t MapsLines() {
  std::string maps;
  EXPECT_TRUE(LoggingReadEntireFile(base::FilePath("/proc/self/maps"), &maps));
  return static_cast<size_t>(std::count(maps.begin(), maps.end(), '\n'));
}

using PthreadCreate = int (*)(pthread_t*,
                              const pthread_attr_t*,
                              void* (*)(void*),
                              void*);

// Threads that wait, all alive at once, until released.
struct WaitingThreads {
  std::mutex mutex;
  std::condition_variable condition;
  size_t started = 0;
  bool done = false;

  static void* Wait(void* self_pointer) {
    WaitingThreads* const self = static_cast<WaitingThreads*>(self_pointer);
    std::unique_lock<std::mutex> lock(self->mutex);
    ++self->started;
    self->condition.notify_all();
    self->condition.wait(lock, [self] { return self->done; });
    return nullptr;
  }
};

// The lines that |count| threads started with |create| add to the memory
// map while they all live.
size_t MapsLinesAddedByThreads(PthreadCreate create, size_t count) {
  WaitingThreads waiting;
  const size_t before = MapsLines();
  std::vector<pthread_t> threads(count);
  for (pthread_t& thread : threads) {
    EXPECT_EQ(create(&thread, nullptr, WaitingThreads::Wait, &waiting), 0);
  }
  size_t during;
  {
    std::unique_lock<std::mutex> lock(waiting.mutex);
    waiting.condition.wait(lock,
                           [&waiting, count] { return waiting.started == count; });
    during = MapsLines();
    waiting.done = true;
  }
  waiting.condition.notify_all();
  for (pthread_t thread : threads) {
    pthread_join(thread, nullptr);
  }
  return during - before;
}

// Signal stacks come from shared mappings: threads that get one add about
// the lines that the same threads add without (their own stacks and
// whatever the run-time maps per thread), not a mapping and guards each.
TEST(WrenfoldClient, SignalStacksShareMappings) {
  constexpr size_t kThreads = 200;
  // The system's pthread_create, which gives no signal stack; ours is the
  // one this program calls by name.
  const auto system_create =
      reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  ASSERT_TRUE(system_create);
  const size_t without = MapsLinesAddedByThreads(system_create, kThreads);
  const size_t with = MapsLinesAddedByThreads(pthread_create, kThreads);
  EXPECT_LT(with, without + kThreads / 4)
      << "without signal stacks " << without << ", with " << with;
}

}  // namespace
}  // namespace wrenfold
