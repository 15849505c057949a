// Copyright 2026 The Wrenfold Authors
//
// What starting crash reporting costs an application: the time spent in
// WrenfoldClient::StartHandler(), and until the handler it started first
// answers, next to the handler program started on its own (spawn to first
// answer) and to loading and unloading libwrenfold.so (the floor of any
// library). Each repetition runs in a fresh child process, since
// StartHandler() installs its signal handlers for good.
//
// Usage: bench_start REPETITIONS LIBWRENFOLD_SO HANDLER

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/wrenfold_client.h"
#include "test/bench_stats.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "util/linux/socket.h"
#include "util/posix/spawn_subprocess.h"

namespace wrenfold {
namespace {

using bench::NowMicroseconds;

// Sends a credential check on |sock| and waits for the answer: the moment
// the handler serves its client.
bool WaitForAnswer(int sock) {
  ExceptionHandlerProtocol::ClientToServerMessage check;
  check.type =
      ExceptionHandlerProtocol::ClientToServerMessage::kTypeCheckCredentials;
  if (UnixCredentialSocket::SendMsg(sock, &check, sizeof(check)) != 0) {
    return false;
  }
  ExceptionHandlerProtocol::ServerToClientMessage reply;
  ucred creds;
  return UnixCredentialSocket::RecvMsg(sock, &reply, sizeof(reply), &creds);
}

// Runs |body| in a child that writes its two measured durations (in
// microseconds) to a pipe; returns them, or -1s on failure.
template <typename Body>
std::pair<double, double> InChild(Body body) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {-1, -1};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double result[2] = {-1, -1};
    body(result);
    ssize_t written = write(fds[1], result, sizeof(result));
    _exit(written == sizeof(result) ? 0 : 1);
  }
  close(fds[1]);
  double result[2] = {-1, -1};
  if (read(fds[0], result, sizeof(result)) != sizeof(result)) {
    result[0] = result[1] = -1;
  }
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  return {result[0], result[1]};
}

void Print(const char* what, const std::vector<double>& samples,
           double floor_median) {
  const bench::Summary summary = bench::Summarize(samples);
  printf("  %-42s %s", what, bench::FormatMilliseconds(summary).c_str());
  if (floor_median > 0) {
    printf("  %.2fx", summary.median / floor_median);
  }
  printf("\n");
}

int Main(int argc, char* argv[]) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s REPETITIONS LIBWRENFOLD_SO HANDLER\n", argv[0]);
    return 1;
  }
  const int reps = atoi(argv[1]);
  const std::string library = argv[2];
  const std::string handler = argv[3];
  char database_template[] = "/tmp/bench_start.XXXXXX";
  if (!mkdtemp(database_template)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string database = std::string(database_template) + "/db";
  // Handlers started detached end when their socket closes; they become
  // this process's children and are reaped after each repetition.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::vector<double> load, alone, start_return, start_answer;
  for (int rep = 0; rep < reps; ++rep) {
    load.push_back(InChild([&library](double* out) {
                     const double t0 = NowMicroseconds();
                     void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
                     if (!handle) {
                       return;
                     }
                     dlclose(handle);
                     out[0] = NowMicroseconds() - t0;
                   }).first);

    alone.push_back(InChild([&handler, &database](double* out) {
                      const double t0 = NowMicroseconds();
                      ScopedFileHandle client_end, handler_end;
                      if (!UnixCredentialSocket::CreateCredentialSocketpair(
                              &client_end, &handler_end)) {
                        return;
                      }
                      const std::vector<std::string> handler_argv = {
                          handler,
                          "--database=" + database,
                          "--no-periodic-tasks",
                          "--shared-client-connection",
                          "--initial-client-fd=" +
                              std::to_string(handler_end.get())};
                      if (!SpawnSubprocess(handler_argv, nullptr,
                                           handler_end.get(), false, nullptr)) {
                        return;
                      }
                      handler_end.reset();
                      if (WaitForAnswer(client_end.get())) {
                        out[0] = NowMicroseconds() - t0;
                      }
                    }).first);

    const auto [returned, answered] =
        InChild([&handler, &database](double* out) {
          const double t0 = NowMicroseconds();
          WrenfoldClient client;
          if (!client.StartHandler(handler, database, "", "", "", {},
                                   {"--no-periodic-tasks"}, false, false,
                                   {})) {
            return;
          }
          out[0] = NowMicroseconds() - t0;
          int sock;
          if (WrenfoldClient::GetHandlerSocket(&sock, nullptr) &&
              WaitForAnswer(sock)) {
            out[1] = NowMicroseconds() - t0;
          }
        });
    start_return.push_back(returned);
    start_answer.push_back(answered);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  for (const auto* samples : {&load, &alone, &start_return, &start_answer}) {
    for (double sample : *samples) {
      if (sample < 0) {
        fprintf(stderr, "bench_start: a repetition failed\n");
        return 1;
      }
    }
  }

  printf("Starting crash reporting, %d repetitions:\n", reps);
  Print("dlopen+dlclose of libwrenfold.so (floor)", load, 0);
  Print("handler alone, spawn to first answer", alone, 0);
  const double alone_median = bench::Summarize(alone).median;
  Print("StartHandler, until it returns", start_return, alone_median);
  Print("StartHandler, until the handler answers", start_answer, alone_median);
  std::string remove = std::string("rm -rf ") + database_template;
  return system(remove.c_str()) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace wrenfold

int main(int argc, char* argv[]) {
  return wrenfold::Main(argc, argv);
}
