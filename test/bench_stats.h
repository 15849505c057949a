// Copyright 2026 The Wrenfold Authors
//
// Small helpers shared by the benchmark programs: a monotonic clock in
// microseconds, children that hold a number of blocked threads, and the
// summary line (median and range over the repetitions) they print.
// Their children load libcurl and its dependencies (a few dozen modules).

#ifndef WRENFOLD_TEST_BENCH_STATS_H_
#define WRENFOLD_TEST_BENCH_STATS_H_

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wrenfold {
namespace bench {

// Microseconds on the system-wide monotonic clock, comparable across
// processes.
inline double NowMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec) / 1e3;
}

struct Summary {
  double median;
  double low;
  double high;
};

inline Summary Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  const double median = n % 2 ? samples[n / 2]
                              : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front(), samples.back()};
}

// "median M (range L-H)" in milliseconds.
inline std::string FormatMilliseconds(const Summary& s) {
  char text[96];
  snprintf(text, sizeof(text), "median %8.2f ms (range %.2f-%.2f)",
           s.median / 1e3, s.low / 1e3, s.high / 1e3);
  return text;
}

// The thread body of a child's extra threads: they block for good.
inline void* BlockForever(void*) {
  for (;;) {
    pause();
  }
  return nullptr;
}

// Starts |count| threads that block in pause(). Exits the process when a
// thread cannot be started, since the figures would be for a smaller
// process.
inline void StartBlockedThreads(int count) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Small stacks keep 1,000 threads cheap in address space; the snapshot
  // only takes the used part of each stack.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  for (int i = 0; i < count; ++i) {
    pthread_t thread;
    const int error =
        pthread_create(&thread, &attributes, BlockForever, nullptr);
    if (error) {
      fprintf(stderr, "pthread_create: %s\n", strerror(error));
      _exit(4);
    }
    pthread_detach(thread);
  }
  pthread_attr_destroy(&attributes);
}

// Loads a library with a few dozen dependencies, as applications have, so
// that a capture reads as many modules as it would in one. Exits the
// process when it cannot.
inline void LoadLibraries() {
  if (!dlopen("libcurl.so.4", RTLD_NOW | RTLD_GLOBAL)) {
    fprintf(stderr, "dlopen libcurl.so.4: %s\n", dlerror());
    _exit(7);
  }
}

// Reads a "Key:   <n> kB" line of /proc/|pid|/status, in KiB; -1 when absent.
inline long StatusKilobytes(pid_t pid, const char* key) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(pid));
  FILE* file = fopen(path, "r");
  if (!file) {
    return -1;
  }
  char line[256];
  long value = -1;
  const size_t key_length = strlen(key);
  while (fgets(line, sizeof(line), file)) {
    if (strncmp(line, key, key_length) == 0 && line[key_length] == ':') {
      value = strtol(line + key_length + 1, nullptr, 10);
      break;
    }
  }
  fclose(file);
  return value;
}

}  // namespace bench
}  // namespace wrenfold

#endif  // WRENFOLD_TEST_BENCH_STATS_H_
