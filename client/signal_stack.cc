// Copyright 2026 The Wrenfold Authors
//
// Alternate signal stacks for every thread, so that a thread that overflows
// its stack can still run the crash signal handler, and the process-wide
// pthread_create() that gives each new thread one.

#include "client/signal_stack.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"
#include "client/wrenfold_client.h"
#include "protocol/signal_stack_slab.h"

namespace wrenfold {

namespace {

// The kernel's flag that disarms an alternate stack while a handler runs on
// it; not in every libc's headers.
constexpr int kSsAutodisarm = static_cast<int>(1u << 31);

size_t PageSize() {
  static const size_t page_size = static_cast<size_t>(getpagesize());
  return page_size;
}

// The usable size of every stack made here: the system's recommendation for
// a signal stack, in whole pages.
size_t SignalStackSize() {
  static const size_t size = [] {
    const long recommended = sysconf(_SC_SIGSTKSZ);
    const size_t minimum =
        recommended > 0 ? static_cast<size_t>(recommended) : SIGSTKSZ;
    const size_t page_size = PageSize();
    return (minimum + page_size - 1) / page_size * page_size;
  }();
  return size;
}

// Stacks are handed out from slabs of this many, each slab one mapping
// with an inaccessible guard page at either end. A mapping (and its guards)
// per thread would add two or three lines to the process's memory map for
// every thread, which every capture reads and parses; a slab adds three for
// a group of threads. Within a slab the stacks adjoin: what a guard page
// between them would catch is a signal handler overrunning its own stack,
// whereas the thread's own stack overflowing, which is what these stacks are
// for, is caught either way.
constexpr size_t kStacksPerSlab = 64;

// Hands out signal stacks from slabs and takes them back when their thread
// ends. Slabs are never unmapped: a freed stack waits for the next thread,
// so the mappings follow the peak number of threads.
class SignalStackPool {
 public:
  // A usable stack of SignalStackSize() bytes, or nullptr (logged).
  char* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty() && !AddSlab()) {
      return nullptr;
    }
    char* const stack = free_.back();
    free_.pop_back();
    return stack;
  }

  void Give(char* stack) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(stack);
  }

  // Held across fork(): a fork while another thread holds the lock would
  // leave the child's copy locked for good, and the child's first new
  // thread would wait forever for its signal stack.
  void LockForFork() { mutex_.lock(); }
  void UnlockAfterFork() { mutex_.unlock(); }

 private:
  bool AddSlab() {
    const size_t stack_size = SignalStackSize();
    const size_t usable = kStacksPerSlab * stack_size;
    const size_t mapping_size = usable + 2 * PageSize();
    void* const raw = mmap(nullptr,
                           mapping_size,
                           PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS,
                           -1,
                           0);
    if (raw == MAP_FAILED) {
      PLOG(ERROR) << "mmap";
      return false;
    }
    char* const first = static_cast<char*>(raw) + PageSize();
    if (!MapStacks(first, usable, stack_size)) {
      if (munmap(raw, mapping_size) != 0) {
        PLOG(ERROR) << "munmap";
      }
      return false;
    }
    // Highest first, so that the first taken is the lowest stack and the
    // one below any stack in use is free or the slab's guard for longest.
    for (size_t i = kStacksPerSlab; i > 0; --i) {
      free_.push_back(first + (i - 1) * stack_size);
    }
    return true;
  }

  // Makes the |usable| bytes at |first| the slab's stacks: the named memory
  // file mapped privately over them, or, where no memory file can be made,
  // anonymous memory (a capture then cannot tell the stacks apart).
  static bool MapStacks(char* first, size_t usable, size_t stack_size) {
    const std::string name =
        kSignalStackSlabNamePrefix + std::to_string(stack_size);
    const int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd >= 0) {
      const bool mapped =
          ftruncate(fd, static_cast<off_t>(usable)) == 0 &&
          mmap(first, usable, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
               fd, 0) != MAP_FAILED;
      close(fd);
      if (mapped) {
        return true;
      }
    }
    if (mprotect(first, usable, PROT_READ | PROT_WRITE) != 0) {
      PLOG(ERROR) << "mprotect";
      return false;
    }
    return true;
  }

  std::mutex mutex_;
  std::vector<char*> free_;
};

SignalStackPool* Pool() {
  // Never destroyed: threads may still end while the process exits.
  static SignalStackPool* const pool = [] {
    SignalStackPool* const created = new SignalStackPool();
    const int result = pthread_atfork(
        [] { Pool()->LockForFork(); }, [] { Pool()->UnlockAfterFork(); },
        [] { Pool()->UnlockAfterFork(); });
    if (result != 0) {
      errno = result;
      PLOG(ERROR) << "pthread_atfork";
    }
    return created;
  }();
  return pool;
}

// Runs when a thread with a recorded stack ends.
void FreeSignalStack(void* stack) {
  char* const usable = static_cast<char*>(stack);

  stack_t current;
  if (sigaltstack(nullptr, &current) != 0) {
    PLOG(ERROR) << "sigaltstack";
  } else if (!(current.ss_flags & SS_DISABLE) && current.ss_sp == usable) {
    stack_t disable = {};
    disable.ss_flags = SS_DISABLE;
    if (sigaltstack(&disable, nullptr) != 0) {
      PLOG(ERROR) << "sigaltstack";
    }
  }
  Pool()->Give(usable);
}

// The key under which each thread's stack is recorded, so that the
// stack is reused by a second call and freed when the thread ends. Null
// when the key could not be created.
const pthread_key_t* SignalStackKey() {
  static pthread_key_t key;
  static const bool created = [] {
    const int result = pthread_key_create(&key, FreeSignalStack);
    if (result != 0) {
      errno = result;
      PLOG(ERROR) << "pthread_key_create";
      return false;
    }
    return true;
  }();
  return created ? &key : nullptr;
}

// What the interposed pthread_create() hands to the real one.
struct StartParams {
  void* (*start_routine)(void*);
  void* arg;
};

void* StartThreadWithSignalStack(void* raw_params) {
  WrenfoldClient::InitializeSignalStackForThread();
  const StartParams params = *static_cast<StartParams*>(raw_params);
  delete static_cast<StartParams*>(raw_params);
  return params.start_routine(params.arg);
}

using PthreadCreateFunction = int (*)(pthread_t*,
                                      const pthread_attr_t*,
                                      void* (*)(void*),
                                      void*);

}  // namespace

// static
bool WrenfoldClient::InitializeSignalStackForThread() {
  stack_t old_stack;
  if (sigaltstack(nullptr, &old_stack) != 0) {
    PLOG(ERROR) << "sigaltstack";
    return false;
  }

  const size_t stack_size = SignalStackSize();
  const bool old_enabled = !(old_stack.ss_flags & SS_DISABLE);
  if (old_enabled && old_stack.ss_size >= stack_size) {
    return true;
  }

  const pthread_key_t* key = SignalStackKey();
  if (!key) {
    return false;
  }

  char* stack = static_cast<char*>(pthread_getspecific(*key));
  if (!stack) {
    stack = Pool()->Take();
    if (!stack) {
      return false;
    }
    errno = pthread_setspecific(*key, stack);
    PCHECK(errno == 0) << "pthread_setspecific";
  }

  stack_t new_stack = {};
  new_stack.ss_sp = stack;
  new_stack.ss_size = stack_size;
  new_stack.ss_flags = old_enabled ? (old_stack.ss_flags & kSsAutodisarm) : 0;
  if (sigaltstack(&new_stack, nullptr) != 0) {
    PLOG(ERROR) << "sigaltstack";
    return false;
  }
  return true;
}

ScopedSignalStackPoolLockForTesting::ScopedSignalStackPoolLockForTesting() {
  Pool()->LockForFork();
}

ScopedSignalStackPoolLockForTesting::~ScopedSignalStackPoolLockForTesting() {
  Pool()->UnlockAfterFork();
}

}  // namespace wrenfold

// Replaces the system's pthread_create() for the whole process: this
// library is linked into the executable, whose definitions come first when
// symbols are resolved, also for libraries loaded later, as long as the
// executable exports it (see the README on linking). Every new thread then
// starts with an alternate signal stack.
extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread,
    const pthread_attr_t* attr,
    void* (*start_routine)(void*),
    void* arg) noexcept {
  static const wrenfold::PthreadCreateFunction real_pthread_create = [] {
    const auto next_pthread_create =
        reinterpret_cast<wrenfold::PthreadCreateFunction>(
            dlsym(RTLD_NEXT, "pthread_create"));
    CHECK(next_pthread_create) << "dlsym: " << dlerror();
    return next_pthread_create;
  }();

  auto params = std::make_unique<wrenfold::StartParams>();
  params->start_routine = start_routine;
  params->arg = arg;
  const int result = real_pthread_create(
      thread, attr, wrenfold::StartThreadWithSignalStack, params.get());
  if (result == 0) {
    params.release();  // the new thread frees it
  }
  return result;
}
