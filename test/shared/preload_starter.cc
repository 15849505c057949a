// Copyright 2026 The Wrenfold Authors
//
// A library that injects crash reporting into any program: loaded with
// LD_PRELOAD, its constructor starts a handler for the process. The handler
// inherits the environment and so loads this library too. Each constructor
// appends "PID STARTED" to the file that WRENFOLD_TEST_PRELOAD_LOG names
// (STARTED is 1 when it started a handler), and gives up once the file has
// 20 lines, so that a handler that does start handlers cannot run away.
//
// Environment: WRENFOLD_TEST_PRELOAD_LOG, WRENFOLD_TEST_PRELOAD_HANDLER,
// WRENFOLD_TEST_PRELOAD_DATABASE.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "client/wrenfold_client.h"

namespace {

constexpr int kMaxLines = 20;

int CountLines(const char* path) {
  FILE* file = fopen(path, "r");
  if (!file) {
    return 0;
  }
  int lines = 0;
  for (int c; (c = fgetc(file)) != EOF;) {
    lines += c == '\n';
  }
  fclose(file);
  return lines;
}

__attribute__((constructor)) void StartHandlerFromConstructor() {
  const char* log = getenv("WRENFOLD_TEST_PRELOAD_LOG");
  const char* handler = getenv("WRENFOLD_TEST_PRELOAD_HANDLER");
  const char* database = getenv("WRENFOLD_TEST_PRELOAD_DATABASE");
  if (!log || !handler || !database || CountLines(log) >= kMaxLines) {
    return;
  }
  // The client object may go: the signal handlers and the socket to the
  // handler stay for the life of the process.
  wrenfold::WrenfoldClient client;
  const bool started = client.StartHandler(
      handler, database, "", "", "", {}, {"--no-periodic-tasks"}, false, false,
      {});
  const std::string line =
      std::to_string(getpid()) + " " + (started ? "1" : "0") + "\n";
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
  }
}

}  // namespace
