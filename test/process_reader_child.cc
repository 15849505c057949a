// Copyright 2026 The Wrenfold Authors
//
// A process for the process reader's tests: it loads two shared libraries at
// run time, starts named worker threads with distinct scheduling values,
// reports its threads and loaded objects on the descriptor given as its only
// argument, and waits to be read (and killed) by a test.

#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "base/files/file_path.h"
#include "snapshot/linux/test_support/process_reader_child.h"
#include "util/file/file_io.h"
#include "util/misc/paths.h"

namespace {

namespace child = wrenfold::test::process_reader_child;

// Zero-initialized as a global, so a recorded object with no PT_LOAD segment keeps start and end
// at 0.
child::Report g_report;

// Workers report here, then block forever.
int g_worker_pipe[2];

void* Worker(void* arg) {
  // Workers are numbered from 1 through the pointer-sized argument; index 0 is kept for the main
  // thread's entry.
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  const std::string name = child::kWorkerName + std::to_string(index);
  if (prctl(PR_SET_NAME, name.c_str()) != 0) {
    _exit(EXIT_FAILURE);
  }
  // A failure ends the whole process with _exit, so the test sees the child die rather than read a
  // wrong report.
  if (index == 1 && setpriority(PRIO_PROCESS, 0, child::kWorkerNice) != 0) {
    _exit(EXIT_FAILURE);
  }
  if (index == 2) {
    sched_param param = {};
    if (sched_setscheduler(0, SCHED_IDLE, &param) != 0) {
      _exit(EXIT_FAILURE);
    }
  }
  // volatile keeps local in memory, so its address is a real location on this worker's own stack.
  volatile int local = index;
  child::Report::Thread thread = {index, gettid(),
                                  reinterpret_cast<uintptr_t>(&local)};
  // Sent as raw bytes; main reads exactly one struct for each worker, in whatever order the
  // workers finish.
  if (!wrenfold::WriteFile(g_worker_pipe[1], &thread, sizeof(thread))) {
    _exit(EXIT_FAILURE);
  }
  // The worker never returns, so its thread stays alive for the test to read.
  for (;;) {
    pause();
  }
  return nullptr;
}

int RecordObject(struct dl_phdr_info* info, size_t, void*) {
  // A nonzero return stops dl_iterate_phdr, so objects beyond kMaxObjects are dropped instead of
  // written past the array.
  if (g_report.object_count >= child::kMaxObjects) {
    return 1;
  }
  child::Report::Object& object = g_report.objects[g_report.object_count++];
  object.load_bias = info->dlpi_addr;
  // start comes from the first PT_LOAD segment and end from the last: with bias 0x1000, segments
  // at vaddr 0 (memsz 0x500) and vaddr 0x2000 (memsz 0x300) give start 0x1000 and end 0x3300.
  bool first = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
    if (phdr.p_type != PT_LOAD) {
      continue;
    }
    if (first) {
      object.start = info->dlpi_addr + phdr.p_vaddr;
      first = false;
    }
    object.end = info->dlpi_addr + phdr.p_vaddr + phdr.p_memsz;
  }
  // A long name is cut short, and a null name becomes empty.
  snprintf(object.name, sizeof(object.name), "%s",
           info->dlpi_name ? info->dlpi_name : "");
  return 0;
}

// Loads |library| from the program's own directory.
uint64_t LoadAndFind(const char* library, const char* symbol) {
  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable)) {
    return 0;
  }
  const std::string path = executable.DirName().Append(library).value();
  void* handle = dlopen(path.c_str(), RTLD_NOW);
  if (!handle) {
    return 0;
  }
  // Returns 0 both when the library fails to load and when the symbol is missing, and main treats
  // 0 as failure. The handle is never closed, so the library stays mapped.
  return reinterpret_cast<uintptr_t>(dlsym(handle, symbol));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    return EXIT_FAILURE;
  }
  const int report_fd = atoi(argv[1]);
  // Never outlive the test.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (prctl(PR_SET_NAME, child::kMainName) != 0) {
    return EXIT_FAILURE;
  }

  // Both libraries are loaded before dl_iterate_phdr runs, so they are among the recorded objects.
  g_report.symbol_one = LoadAndFind(child::kLibraryOne, child::kSymbolOne);
  g_report.symbol_two = LoadAndFind(child::kLibraryTwo, child::kSymbolTwo);
  if (!g_report.symbol_one || !g_report.symbol_two) {
    return EXIT_FAILURE;
  }

  if (pipe(g_worker_pipe) != 0) {
    return EXIT_FAILURE;
  }
  for (int i = 1; i <= child::kWorkers; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Worker,
                       reinterpret_cast<void*>(static_cast<intptr_t>(i))) !=
        0) {
      return EXIT_FAILURE;
    }
  }
  volatile int local = 0;
  g_report.threads[0] = {0, gettid(), reinterpret_cast<uintptr_t>(&local)};
  // Entries 1 to kWorkers fill in arrival order, not by worker index; each struct carries its own
  // index. Short reads are joined until a whole struct has arrived.
  for (int i = 1; i <= child::kWorkers; ++i) {
    size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&g_report.threads[i]);
    while (got < sizeof(g_report.threads[i])) {
      const ssize_t n =
          read(g_worker_pipe[0], bytes + got, sizeof(g_report.threads[i]) - got);
      if (n <= 0) {
        return EXIT_FAILURE;
      }
      got += static_cast<size_t>(n);
    }
  }

  // Runs only after every worker has reported, so the report is complete when written.
  dl_iterate_phdr(RecordObject, nullptr);
  if (!wrenfold::WriteFile(report_fd, &g_report, sizeof(g_report))) {
    return EXIT_FAILURE;
  }
  close(report_fd);

  // The main thread then waits until the test kills it or the parent dies.
  for (;;) {
    pause();
  }
}
