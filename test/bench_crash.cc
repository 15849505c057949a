// Copyright 2026 The Wrenfold Authors
//
// Benchmark: crash to report, and the idle handler's memory.
//
// For a client with 1, 10, 100 and 1,000 threads and a few dozen shared
// libraries (a forked child that loads libcurl and its dependencies,
// connects to a freshly started wrenfold_handler with SetHandlerSocket(),
// starts its threads, notes the time and crashes), the time from just before
// the crash to the client's wake-up, noted by its last-chance handler once
// the handler has written the report and let it go; for information also the
// time to its death as its parent sees it (the re-raised signal ends every
// thread, which a large process takes a while to do).
//
// Next to it, in the same run on the same kind of client, the floor: seize
// and interrupt every thread with ptrace, all before waiting for any, read its registers and up to 32 KiB of its
// stack, read /proc/PID/maps and the build IDs of the mapped ELF files,
// detach, and write those bytes to a file. The floor's total runs from the
// first attach to the written file; the time it keeps the client stopped,
// from the first attach to the last detach. The crashed client is stopped
// from its crash to its wake-up, so that one figure is compared with both.
//
// Also the handler's resident memory after start-up and after serving one
// crash (no uploads), and its peak.
//
// Usage: bench_crash [REPETITIONS] [THREADS...]

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "client/wrenfold_client.h"
#include "test/bench_stats.h"
#include "util/file/file_io.h"
#include "protocol/exception_handler_protocol.h"
#include "util/linux/socket.h"
#include "util/misc/paths.h"

namespace wrenfold {
namespace {

constexpr size_t kStackBytes = 32 * 1024;

// A handler started for one shared client connection.
class Handler {
 public:
  Handler(const wrenfold::base::FilePath& program, const std::string& database) {
    ScopedFileHandle handler_end;
    if (!UnixCredentialSocket::CreateCredentialSocketpair(&client_end_,
                                                          &handler_end)) {
      exit(1);
    }
    const std::string database_flag = "--database=" + database;
    const std::string fd_flag =
        "--initial-client-fd=" + std::to_string(handler_end.get());
    pid_ = fork();
    if (pid_ == 0) {
      fcntl(handler_end.get(), F_SETFD, 0);
      execl(program.value().c_str(), program.value().c_str(),
            database_flag.c_str(), "--no-periodic-tasks", fd_flag.c_str(),
            // The client uses the socket as a shared connection
            // (SetHandlerSocket), so the handler must wake it with SIGCONT.
            "--shared-client-connection", nullptr);
      _exit(127);
    }
    handler_end.reset();
    // Once the handler answers, its start-up is over.
    ExceptionHandlerProtocol::ClientToServerMessage check = {};
    check.type =
        ExceptionHandlerProtocol::ClientToServerMessage::kTypeCheckCredentials;
    ExceptionHandlerProtocol::ServerToClientMessage reply;
    ucred creds;
    if (UnixCredentialSocket::SendMsg(client_end_.get(), &check,
                                      sizeof(check)) != 0 ||
        !UnixCredentialSocket::RecvMsg(client_end_.get(), &reply,
                                       sizeof(reply), &creds)) {
      fprintf(stderr, "the handler did not start\n");
      exit(1);
    }
  }
  ~Handler() {
    client_end_.reset();
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  int client_end() const { return client_end_.get(); }

 private:
  ScopedFileHandle client_end_;
  pid_t pid_;
};

// The write end of the pipe to the parent, for the last-chance handler.
int g_report_fd = -1;

// Runs once the handler has let the crashed client go: notes the time.
// Returning false lets the signal take its old action, so the client dies.
bool NoteWakeUp(int, siginfo_t*, ucontext_t*) {
  const double now = bench::NowMicroseconds();
  if (write(g_report_fd, &now, sizeof(now)) != sizeof(now)) {
    _exit(6);
  }
  return false;
}

// The number of ELF files mapped into |pid| (first mapping of each), and in
// |lines| the number of lines of its maps.
int CountModules(pid_t pid, int* lines) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/maps", static_cast<int>(pid));
  FILE* maps = fopen(path, "r");
  if (!maps) {
    return -1;
  }
  int count = 0;
  *lines = 0;
  char line[4096];
  while (fgets(line, sizeof(line), maps)) {
    ++*lines;
    unsigned long long offset;
    char name[4096] = {};
    if (sscanf(line, "%*[0-9a-f]-%*[0-9a-f] %*s %llx %*s %*s %4095s", &offset, name) ==
            2 &&
        offset == 0 && name[0] == '/' && strstr(name, ".so")) {
      ++count;
    }
  }
  fclose(maps);
  return count + 1;  // and the executable
}

// Forks a client with |threads| threads in all. With |handler| the client
// connects to it, sends the time just before it crashes through the pipe
// and crashes, then the time of its wake-up; without, it reports ready and
// blocks. Returns its process ID and, in |time|, the first time it sent;
// |channel_out| keeps the pipe's read end for the second.
pid_t StartClient(int threads, const Handler* handler, double* time,
                  ScopedFileHandle* channel_out) {
  int channel[2];
  if (pipe(channel) != 0) {
    exit(1);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    bench::LoadLibraries();
    if (handler) {
      g_report_fd = channel[1];
      WrenfoldClient::SetLastChanceExceptionHandler(NoteWakeUp);
      WrenfoldClient client;
      if (!client.SetHandlerSocket(dup(handler->client_end()), handler->pid())) {
        _exit(3);
      }
    }
    bench::StartBlockedThreads(threads - 1);
    const double now = bench::NowMicroseconds();
    if (write(channel[1], &now, sizeof(now)) != sizeof(now)) {
      _exit(5);
    }
    if (handler) {
      volatile uintptr_t address = 8;
      *reinterpret_cast<volatile int*>(address) = 1;
    }
    bench::BlockForever(nullptr);
  }
  close(channel[1]);
  if (pid < 0 || read(channel[0], time, sizeof(*time)) != sizeof(*time)) {
    fprintf(stderr, "the client did not start\n");
    exit(1);
  }
  channel_out->reset(channel[0]);
  return pid;
}

// One line of /proc/PID/maps that matters to the floor.
struct Mapping {
  uint64_t start;
  uint64_t end;
  uint64_t offset;
  bool readable;
  bool file;
};

// Appends the GNU build ID of the ELF image whose header is mapped at
// |base| in |mem| to |out|; nothing when there is none.
void AppendBuildID(int mem, uint64_t base, std::string* out) {
  Elf64_Ehdr header;
  if (pread(mem, &header, sizeof(header), static_cast<off_t>(base)) !=
          sizeof(header) ||
      memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phnum > 64 ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    return;
  }
  Elf64_Phdr phdrs[64];
  const size_t phdr_bytes = header.e_phnum * sizeof(Elf64_Phdr);
  if (pread(mem, phdrs, phdr_bytes, static_cast<off_t>(base + header.e_phoff)) !=
      static_cast<ssize_t>(phdr_bytes)) {
    return;
  }
  // The load bias: where the first loadable segment's page landed.
  uint64_t bias = base;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    if (phdrs[i].p_type == PT_LOAD) {
      bias = base - (phdrs[i].p_vaddr & ~uint64_t{0xfff});
      break;
    }
  }
  for (size_t i = 0; i < header.e_phnum; ++i) {
    if (phdrs[i].p_type != PT_NOTE || phdrs[i].p_memsz > 4096) {
      continue;
    }
    char notes[4096];
    const ssize_t n = pread(mem, notes, phdrs[i].p_memsz,
                            static_cast<off_t>(bias + phdrs[i].p_vaddr));
    size_t at = 0;
    while (n > 0 && at + sizeof(Elf64_Nhdr) <= static_cast<size_t>(n)) {
      Elf64_Nhdr note;
      memcpy(&note, notes + at, sizeof(note));
      const size_t name = at + sizeof(note);
      const size_t desc = name + ((note.n_namesz + 3) & ~3u);
      const size_t next = desc + ((note.n_descsz + 3) & ~3u);
      if (next > static_cast<size_t>(n)) {
        break;
      }
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          memcmp(notes + name, "GNU", 4) == 0) {
        out->append(notes + desc, note.n_descsz);
        return;
      }
      at = next;
    }
  }
}

// The floor: what any capture must do at least. Returns the microseconds
// taken, first attach to written file, and in |stopped| those from the first
// attach to the last detach.
double Floor(pid_t pid, const std::string& path, std::string* out,
             size_t* bytes, double* stopped) {
  out->clear();
  const double start = bench::NowMicroseconds();
  char proc[64];
  snprintf(proc, sizeof(proc), "/proc/%d/task", static_cast<int>(pid));
  std::vector<pid_t> tids;
  DIR* tasks = opendir(proc);
  if (!tasks) {
    exit(1);
  }
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') {
      tids.push_back(atoi(entry->d_name));
    }
  }
  closedir(tasks);
  // Seize every thread, then interrupt every one, then wait for each: the
  // fastest way to stop them all.
  for (pid_t tid : tids) {
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
      perror("PTRACE_SEIZE");
      exit(1);
    }
  }
  for (pid_t tid : tids) {
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
      perror("PTRACE_INTERRUPT");
      exit(1);
    }
  }
  for (pid_t tid : tids) {
    int status;
    waitpid(tid, &status, __WALL);
  }

  snprintf(proc, sizeof(proc), "/proc/%d/maps", static_cast<int>(pid));
  const int maps_fd = open(proc, O_RDONLY | O_CLOEXEC);
  std::string maps;
  char chunk[16384];
  ssize_t n;
  while ((n = read(maps_fd, chunk, sizeof(chunk))) > 0) {
    maps.append(chunk, static_cast<size_t>(n));
  }
  close(maps_fd);
  out->append(maps);
  std::vector<Mapping> mappings;
  for (size_t at = 0; at < maps.size();) {
    size_t end = maps.find('\n', at);
    if (end == std::string::npos) {
      end = maps.size();
    }
    Mapping m = {};
    char permissions[8] = {};
    unsigned long long start_address, end_address, offset;
    int path_at = 0;
    if (sscanf(maps.c_str() + at, "%llx-%llx %7s %llx %*s %*s %n",
               &start_address, &end_address, permissions, &offset,
               &path_at) >= 4) {
      m.start = start_address;
      m.end = end_address;
      m.offset = offset;
      m.readable = permissions[0] == 'r';
      m.file = path_at > 0 && at + static_cast<size_t>(path_at) < end &&
               maps[at + static_cast<size_t>(path_at)] == '/';
      mappings.push_back(m);
    }
    at = end + 1;
  }

  snprintf(proc, sizeof(proc), "/proc/%d/mem", static_cast<int>(pid));
  const int mem = open(proc, O_RDONLY | O_CLOEXEC);
  for (const Mapping& m : mappings) {
    if (m.file && m.readable && m.offset == 0) {
      AppendBuildID(mem, m.start, out);
    }
  }
  char stack[kStackBytes];
  for (pid_t tid : tids) {
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) {
      continue;
    }
    out->append(reinterpret_cast<const char*>(&regs), sizeof(regs));
    uint64_t limit = regs.rsp;
    for (const Mapping& m : mappings) {
      if (regs.rsp >= m.start && regs.rsp < m.end) {
        limit = m.end;
        break;
      }
    }
    const size_t size =
        static_cast<size_t>(std::min<uint64_t>(limit - regs.rsp, kStackBytes));
    const ssize_t got =
        pread(mem, stack, size, static_cast<off_t>(regs.rsp));
    if (got > 0) {
      out->append(stack, static_cast<size_t>(got));
    }
  }
  close(mem);
  for (pid_t tid : tids) {
    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  }
  *stopped = bench::NowMicroseconds() - start;

  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0 || write(file, out->data(), out->size()) !=
                      static_cast<ssize_t>(out->size())) {
    perror("write floor file");
    exit(1);
  }
  close(file);
  *bytes = out->size();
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
    sizes = {1, 10, 100, 1000};
  }
  if (repetitions < 1) {
    fprintf(stderr, "usage: %s [REPETITIONS] [THREADS...]\n", argv[0]);
    return 2;
  }
  wrenfold::base::FilePath executable;
  if (!Paths::Executable(&executable)) {
    return 1;
  }
  const wrenfold::base::FilePath handler_program =
      executable.DirName().Append("wrenfold_handler");
  char directory[] = "/tmp/bench_crash.XXXXXX";
  if (!mkdtemp(directory)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string floor_file = std::string(directory) + "/floor.bin";

  printf("crash to report (%d repetitions)\n", repetitions);
  std::vector<double> rss_idle, rss_served;
  std::string floor_bytes;
  for (int threads : sizes) {
    std::vector<double> wake_ups, deaths, floors, floor_stops, peaks;
    size_t bytes = 0;
    int modules = 0;
    int maps_lines = 0;
    for (int i = 0; i < repetitions; ++i) {
      const std::string database = std::string(directory) + "/db" +
                                   std::to_string(threads) + "_" +
                                   std::to_string(i);
      {
        Handler handler(handler_program, database);
        rss_idle.push_back(
            static_cast<double>(bench::StatusKilobytes(handler.pid(), "VmRSS")));
        double before_crash;
        ScopedFileHandle channel;
        const pid_t client =
            StartClient(threads, &handler, &before_crash, &channel);
        double woken;
        const bool woke = read(channel.get(), &woken, sizeof(woken)) ==
                          static_cast<ssize_t>(sizeof(woken));
        int status;
        waitpid(client, &status, 0);
        deaths.push_back(bench::NowMicroseconds() - before_crash);
        if (!woke || !WIFSIGNALED(status) || WTERMSIG(status) != SIGSEGV) {
          fprintf(stderr, "the client ended with status %d%s\n", status,
                  woke ? "" : " without waking up");
          return 1;
        }
        wake_ups.push_back(woken - before_crash);
        // Let the handler finish its bookkeeping before measuring it.
        usleep(100 * 1000);
        rss_served.push_back(
            static_cast<double>(bench::StatusKilobytes(handler.pid(), "VmRSS")));
        peaks.push_back(
            static_cast<double>(bench::StatusKilobytes(handler.pid(), "VmHWM")));
      }
      double ready;
      ScopedFileHandle channel;
      const pid_t client = StartClient(threads, nullptr, &ready, &channel);
      modules = CountModules(client, &maps_lines);
      double stopped;
      floors.push_back(
          Floor(client, floor_file, &floor_bytes, &bytes, &stopped));
      floor_stops.push_back(stopped);
      kill(client, SIGKILL);
      waitpid(client, nullptr, 0);
    }
    const bench::Summary wake_up = bench::Summarize(wake_ups);
    const bench::Summary death = bench::Summarize(deaths);
    const bench::Summary floor = bench::Summarize(floors);
    const bench::Summary floor_stop = bench::Summarize(floor_stops);
    const bench::Summary peak = bench::Summarize(peaks);
    printf("  %4d threads, %d modules, %d lines of maps:\n"
           "    crash->wake-up %s\n"
           "    floor total    %s  ratio %.2fx\n"
           "    floor stopped  %s  ratio %.2fx\n"
           "    crash->death   %s  (floor wrote %zu KiB; handler peak RSS "
           "median %.0f KiB)\n",
           threads, modules, maps_lines,
           bench::FormatMilliseconds(wake_up).c_str(),
           bench::FormatMilliseconds(floor).c_str(),
           wake_up.median / floor.median,
           bench::FormatMilliseconds(floor_stop).c_str(),
           wake_up.median / floor_stop.median,
           bench::FormatMilliseconds(death).c_str(), bytes / 1024,
           peak.median);
  }
  const bench::Summary idle = bench::Summarize(rss_idle);
  const bench::Summary served = bench::Summarize(rss_served);
  printf("idle handler VmRSS: after start-up median %.0f KiB (range %.0f-%.0f),"
         " after one crash median %.0f KiB (range %.0f-%.0f)\n",
         idle.median, idle.low, idle.high, served.median, served.low,
         served.high);
  if (system((std::string("rm -rf ") + directory).c_str()) != 0) {
    return 1;
  }
  return 0;
}
