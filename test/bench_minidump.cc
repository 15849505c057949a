// Copyright 2026 The Wrenfold Authors
//
// Benchmark: writing the minidump of a live process with 1, 100 and 1,000
// threads. A child starts its threads, which block, and waits; each
// repetition attaches to it, snapshots it and writes the minidump to a file.
// Next to it, in the same run, the floor: reading the same stack bytes
// (the ranges the snapshot took) through /proc/PID/mem. And the same write
// from a sanitized view (stacks sanitized, every annotation filtered out),
// whose cost over the plain write is the stack rule applied to every word.
//
// Usage: bench_minidump [REPETITIONS] [THREADS...]
// Prints one line per thread count: write time, floor, and their ratio;
// then the sanitized write and its ratio to the plain one.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "minidump_writer/minidump_file_writer.h"
#include "snapshot/linux/process_snapshot_linux.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/sanitized/process_snapshot_sanitized.h"
#include "snapshot/thread_snapshot.h"
#include "test/bench_stats.h"
#include "util/file/file_writer.h"
#include "util/linux/direct_ptrace_connection.h"

namespace wrenfold {
namespace {

// A child process with |threads| threads in all, blocked until killed.
class BlockedChild {
 public:
  explicit BlockedChild(int threads) : pid_(-1) {
    int ready[2];
    if (pipe(ready) != 0) {
      perror("pipe");
      exit(1);
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      bench::LoadLibraries();
      bench::StartBlockedThreads(threads - 1);
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) {
        _exit(5);
      }
      bench::BlockForever(nullptr);
    }
    close(ready[1]);
    char byte;
    if (pid_ < 0 || read(ready[0], &byte, 1) != 1) {
      fprintf(stderr, "the child did not start\n");
      exit(1);
    }
    close(ready[0]);
  }
  ~BlockedChild() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

using Ranges = std::vector<std::pair<uint64_t, size_t>>;

// Attaches to |pid|, snapshots it and writes the minidump to |path|, from a
// sanitized view of the snapshot when |sanitized|. Returns the microseconds
// taken, attach to closed file (the detach at the end is not counted), and
// the stack ranges of the snapshot in |stacks|.
double WriteMinidump(pid_t pid,
                     const wrenfold::base::FilePath& path,
                     bool sanitized,
                     Ranges* stacks) {
  stacks->clear();
  const double start = bench::NowMicroseconds();
  DirectPtraceConnection connection;
  if (!connection.Initialize(pid)) {
    exit(1);
  }
  ProcessSnapshotLinux snapshot;
  if (!snapshot.Initialize(&connection)) {
    exit(1);
  }
  ProcessSnapshotSanitized sanitized_snapshot;
  if (sanitized &&
      !sanitized_snapshot.Initialize(
          &snapshot, std::make_unique<const std::vector<std::string>>(),
          nullptr, 0, true)) {
    exit(1);
  }
  MinidumpFileWriter writer;
  writer.InitializeFromSnapshot(
      sanitized ? static_cast<const ProcessSnapshot*>(&sanitized_snapshot)
                : &snapshot);
  FileWriter file;
  if (!file.Open(path, FileWriteMode::kTruncateOrCreate,
                 FilePermissions::kOwnerOnly) ||
      !writer.WriteEverything(&file)) {
    exit(1);
  }
  file.Close();
  const double elapsed = bench::NowMicroseconds() - start;
  for (const ThreadSnapshot* thread : snapshot.Threads()) {
    if (const MemorySnapshot* stack = thread->Stack()) {
      stacks->emplace_back(stack->Address(), stack->Size());
    }
  }
  return elapsed;
}

// Reads |stacks| of |pid| through /proc/PID/mem into one reused buffer.
// Returns the microseconds taken, open to close.
double ReadStacks(pid_t pid, const Ranges& stacks, std::vector<char>* buffer,
                  size_t* bytes) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/mem", static_cast<int>(pid));
  *bytes = 0;
  const double start = bench::NowMicroseconds();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    perror("open /proc/PID/mem");
    exit(1);
  }
  for (const auto& [address, size] : stacks) {
    if (buffer->size() < size) {
      buffer->resize(size);
    }
    const ssize_t n = pread(fd, buffer->data(), size, static_cast<off_t>(address));
    if (n > 0) {
      *bytes += static_cast<size_t>(n);
    }
  }
  close(fd);
  return bench::NowMicroseconds() - start;
}

}  // namespace
}  // namespace wrenfold

int main(int argc, char* argv[]) {
  using namespace wrenfold;
  const int repetitions = argc > 1 ? atoi(argv[1]) : 5;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    sizes.push_back(atoi(argv[i]));
  }
  if (sizes.empty()) {
    sizes = {1, 100, 1000};
  }
  if (repetitions < 1) {
    fprintf(stderr, "usage: %s [REPETITIONS] [THREADS...]\n", argv[0]);
    return 2;
  }

  char directory[] = "/tmp/bench_minidump.XXXXXX";
  if (!mkdtemp(directory)) {
    perror("mkdtemp");
    return 1;
  }
  const wrenfold::base::FilePath dump = wrenfold::base::FilePath(directory).Append("live.dmp");

  printf("minidump of a live process (%d repetitions)\n", repetitions);
  std::vector<char> buffer;
  for (int threads : sizes) {
    BlockedChild child(threads);
    std::vector<double> writes, floors, sanitized_writes;
    Ranges stacks;
    size_t stack_bytes = 0;
    for (int i = 0; i < repetitions; ++i) {
      writes.push_back(WriteMinidump(child.pid(), dump, false, &stacks));
      floors.push_back(ReadStacks(child.pid(), stacks, &buffer, &stack_bytes));
      sanitized_writes.push_back(
          WriteMinidump(child.pid(), dump, true, &stacks));
    }
    const bench::Summary write = bench::Summarize(writes);
    const bench::Summary floor = bench::Summarize(floors);
    const bench::Summary sanitized = bench::Summarize(sanitized_writes);
    printf("  %4d threads: write %s  floor /proc/PID/mem %s  ratio %.1fx"
           "  (%zu stacks, %zu KiB stack, dump %lld KiB)\n",
           threads, bench::FormatMilliseconds(write).c_str(),
           bench::FormatMilliseconds(floor).c_str(),
           write.median / floor.median, stacks.size(), stack_bytes / 1024,
           [&dump] {
             FILE* f = fopen(dump.value().c_str(), "r");
             long long size = -1;
             if (f) {
               fseek(f, 0, SEEK_END);
               size = ftell(f) / 1024;
               fclose(f);
             }
             return size;
           }());
    printf("  %4d threads: sanitized write %s  ratio to plain write %.2fx\n",
           threads, bench::FormatMilliseconds(sanitized).c_str(),
           sanitized.median / write.median);
  }
  unlink(dump.value().c_str());
  rmdir(directory);
  return 0;
}
