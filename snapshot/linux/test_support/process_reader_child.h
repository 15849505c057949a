// Copyright 2026 The Wrenfold Authors
//
// The report of the test program process_reader_child, shared with the tests
// that read the program from outside.

#ifndef WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_PROCESS_READER_CHILD_H_
#define WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_PROCESS_READER_CHILD_H_

#include <stdint.h>
#include <sys/types.h>

namespace wrenfold {
namespace test {
namespace process_reader_child {

// Two of the project's test libraries (test/shared/), which the program
// loads at run time from its own directory, and a symbol of each (to learn
// where each was loaded). The file names are also the SONAMEs.
constexpr char kLibraryOne[] = "libprocess_reader_module_one.so";
constexpr char kSymbolOne[] = "ProcessReaderModuleOne";
constexpr char kLibraryTwo[] = "libprocess_reader_module_two.so";
constexpr char kSymbolTwo[] = "ProcessReaderModuleTwo";

// Threads started besides the main thread, each named kWorkerName plus its
// index. Worker 1 runs at kWorkerNice; worker 2 under SCHED_IDLE.
constexpr int kWorkers = 3;
constexpr char kMainName[] = "wf-main";
constexpr char kWorkerName[] = "wf-worker-";
constexpr int kWorkerNice = 7;

// At most this many loaded objects are reported.
constexpr int kMaxObjects = 64;

// Written by the program to the descriptor named by its argument once every
// thread waits; it then waits to be killed.
struct Report {
  struct Thread {
    int32_t index;  // 0 for the main thread, else the worker's number
    pid_t tid;
    uint64_t stack_local;  // address of a variable in the thread's frame
  };
  // The loaded objects as dl_iterate_phdr lists them (the loader's order).
  struct Object {
    uint64_t load_bias;   // dlpi_addr
    uint64_t start;       // the first PT_LOAD's loaded address
    uint64_t end;         // the end of the last PT_LOAD
    char name[256];       // dlpi_name, cut to fit
  };

  Thread threads[1 + kWorkers];  // the main thread first
  Object objects[kMaxObjects];
  int32_t object_count;
  uint64_t symbol_one;  // kSymbolOne's address
  uint64_t symbol_two;  // kSymbolTwo's address
};

}  // namespace process_reader_child
}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_PROCESS_READER_CHILD_H_
