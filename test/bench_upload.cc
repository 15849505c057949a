// Copyright 2026 The Wrenfold Authors
//
// Benchmark: uploads.
//
// 1. A pending report whose minidump is a real crash's, grown to 100 KiB and
//    to a large size (default 1 GiB) with bytes of mixed compressibility, is
//    uploaded with gzip by a freshly started handler to the collection
//    server fixture on 127.0.0.1. Measured: the time from the handler's
//    start to the report being completed, and the handler's peak resident
//    memory (VmHWM), against the floor of `gzip -6 -c FILE | curl -T - URL`
//    to the same server in the same run. The upload streams the file, so the
//    large upload's peak may exceed the small one's by at most 2 MiB.
// 2. Crash to report: the crashing client's run (its handler's start, the
//    capture, the answer, its death) with --url and uploads enabled, against
//    the same without --url. The upload happens after the client is
//    answered, so the two should not differ.
// 3. The idle handler's resident memory with --url before and after its
//    first upload (the HTTP library and its TLS library are loaded at the
//    first upload, not at start-up).
//
// Usage: bench_upload [REPETITIONS] [LARGE_MIB]

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "database/crash_report_database.h"
#include "database/settings.h"
#include "test/bench_stats.h"
#include "util/file/file_io.h"
#include "util/linux/socket.h"
#include "util/misc/paths.h"

namespace wrenfold {
namespace {

using bench::FormatMilliseconds;
using bench::NowMicroseconds;
using bench::StatusKilobytes;
using bench::Summarize;

std::string g_bin;  // the directory of the programs

std::string Program(const char* name) {
  return g_bin + "/" + name;
}

pid_t Spawn(const std::vector<std::string>& argv, int keep_fd = -1,
            bool quiet = true) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    if (keep_fd >= 0)
      fcntl(keep_fd, F_SETFD, 0);
    std::vector<char*> args;
    for (const std::string& word : argv)
      args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// The collection server, its port read from its first output line.
class Server {
 public:
  explicit Server(const std::string& dir) {
    int out[2];
    if (pipe(out) != 0)
      exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      // Gone with the benchmark, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], STDOUT_FILENO);
      const std::string dir_flag = "--dir=" + dir;
      const std::string program = Program("collection_server");
      execl(program.c_str(), program.c_str(), dir_flag.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    char line[64] = {};
    if (read(out[0], line, sizeof(line) - 1) <= 0 ||
        sscanf(line, "port %d", &port_) != 1) {
      fprintf(stderr, "collection_server did not start\n");
      exit(1);
    }
    close(out[0]);
  }
  ~Server() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::string URL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/submit";
  }

 private:
  pid_t pid_;
  int port_ = 0;
};

// The minidump files in |directory|.
std::vector<std::string> ReportFiles(const std::string& directory) {
  std::vector<std::string> files;
  DIR* dir = opendir(directory.c_str());
  if (!dir)
    return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0)
      files.push_back(directory + "/" + name);
  }
  closedir(dir);
  return files;
}

// Appends bytes to |path| until it is |size| bytes long: per 64 KiB, a
// quarter random, a half zero, a quarter text, as memory often is.
void GrowFile(const std::string& path, uint64_t size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) > size)
    exit(1);
  FILE* file = fopen(path.c_str(), "ab");
  std::vector<char> block(65536);
  uint64_t state = 0x9e3779b97f4a7c15;
  for (uint64_t at = static_cast<uint64_t>(st.st_size); at < size;) {
    for (size_t i = 0; i < block.size(); ++i) {
      if (i < block.size() / 4) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        block[i] = static_cast<char>(state);
      } else if (i < block.size() * 3 / 4) {
        block[i] = 0;
      } else {
        block[i] = "stack frame text 0123456789 "[i % 28];
      }
    }
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
    fwrite(block.data(), 1, count, file);
    at += count;
  }
  fclose(file);
}

struct UploadRun {
  double microseconds;
  long peak_kib;
};

// Adds a pending report with a copy of |source| as its minidump, starts a
// handler that finds it by its scan, and waits for it to be completed.
UploadRun UploadOnce(const std::string& database_path,
                     CrashReportDatabase* database,
                     const std::string& source,
                     const std::string& url) {
  std::unique_ptr<CrashReportDatabase::NewReport> report;
  if (database->PrepareNewCrashReport(&report) !=
      CrashReportDatabase::kNoError) {
    exit(1);
  }
  {
    ScopedFileHandle in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = read(in.get(), buffer.data(), buffer.size())) > 0) {
      if (!report->Writer()->Write(buffer.data(), static_cast<size_t>(n)))
        exit(1);
    }
  }
  UUID uuid;
  if (database->FinishedWritingCrashReport(std::move(report), &uuid) !=
      CrashReportDatabase::kNoError) {
    exit(1);
  }

  ScopedFileHandle client_end, handler_end;
  UnixCredentialSocket::CreateCredentialSocketpair(&client_end, &handler_end);
  const std::string completed =
      database_path + "/completed/" + uuid.ToString() + ".dmp";
  const double start = NowMicroseconds();
  const pid_t handler = Spawn(
      {Program("wrenfold_handler"), "--database=" + database_path,
       "--url=" + url, "--no-rate-limit",
       "--initial-client-fd=" + std::to_string(handler_end.get())},
      handler_end.get());
  handler_end.reset();
  while (access(completed.c_str(), F_OK) != 0)
    usleep(1000);
  UploadRun run;
  run.microseconds = NowMicroseconds() - start;
  run.peak_kib = StatusKilobytes(handler, "VmHWM");
  client_end.reset();
  waitpid(handler, nullptr, 0);
  database->DeleteReport(uuid);
  return run;
}

double Floor(const std::string& file, const std::string& url) {
  const std::string command = "gzip -6 -c '" + file +
                              "' | curl -s -o /dev/null -H 'Expect:' -T - '" + url + "'";
  const double start = NowMicroseconds();
  if (system(command.c_str()) != 0) {
    fprintf(stderr, "floor command failed: %s\n", command.c_str());
    exit(1);
  }
  return NowMicroseconds() - start;
}

// The crashing client's run from its start to its death.
double CrashOnce(const std::string& database_path, const std::string& url) {
  std::vector<std::string> argv = {Program("crashing_client"),
                                   "--database=" + database_path};
  if (!url.empty())
    argv.push_back("--handler-arg=--url=" + url);
  argv.push_back("segv");
  const double start = NowMicroseconds();
  const pid_t client = Spawn(argv);
  waitpid(client, nullptr, 0);
  return NowMicroseconds() - start;
}

int Main(int argc, char* argv[]) {
  const int repetitions = argc > 1 ? atoi(argv[1]) : 5;
  const uint64_t large_mib = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1024;
  wrenfold::base::FilePath executable;
  if (!Paths::Executable(&executable))
    return 1;
  g_bin = executable.DirName().value();

  char directory_template[] = "/tmp/bench_upload.XXXXXX";
  const std::string dir = mkdtemp(directory_template);
  const std::string server_dir = dir + "/server";
  mkdir(server_dir.c_str(), 0700);
  Server server(server_dir);

  // One real report, kept pending (no URL), then grown.
  const std::string database_path = dir + "/db";
  CrashOnce(database_path, std::string());
  auto database =
      CrashReportDatabase::InitializeWithoutCreating(wrenfold::base::FilePath(database_path));
  std::vector<CrashReportDatabase::Report> reports;
  if (!database || database->GetPendingReports(&reports) !=
                       CrashReportDatabase::kNoError || reports.size() != 1) {
    fprintf(stderr, "no report to upload\n");
    return 1;
  }
  // The real minidump, copied out of the database and grown.
  const std::string source = dir + "/source.dmp";
  if (system(("cp '" + reports[0].file_path.value() + "' '" + source + "'")
                 .c_str()) != 0) {
    return 1;
  }
  database->DeleteReport(reports[0].uuid);
  database->GetSettings()->SetUploadsEnabled(true);

  printf("upload with gzip to the collection server on 127.0.0.1 "
         "(%d repetitions)\n", repetitions);
  long small_peak = 0;
  for (const uint64_t size : {uint64_t{100} * 1024, large_mib << 20}) {
    GrowFile(source, size);
    std::vector<double> times, floors;
    std::vector<double> peaks;
    for (int i = 0; i < repetitions; ++i) {
      const UploadRun run =
          UploadOnce(database_path, database.get(), source, server.URL());
      times.push_back(run.microseconds);
      peaks.push_back(static_cast<double>(run.peak_kib));
      floors.push_back(Floor(source, server.URL()));
      // The server's copy of the body is not needed.
      if (system(("rm -f '" + server_dir + "'/request-*").c_str()) != 0)
        return 1;
    }
    const bench::Summary time = Summarize(times);
    const bench::Summary floor = Summarize(floors);
    const bench::Summary peak = Summarize(peaks);
    const unsigned long long kib = static_cast<unsigned long long>(size >> 10);
    printf("  %8llu KiB: handler start to completed %s\n", kib,
           FormatMilliseconds(time).c_str());
    printf("  %8llu KiB: floor gzip -6 | curl -T -   %s  ratio %.2f\n", kib,
           FormatMilliseconds(floor).c_str(), time.median / floor.median);
    printf("  %8llu KiB: handler peak RSS median %.0f KiB (range %.0f-%.0f)",
           kib, peak.median, peak.low, peak.high);
    if (small_peak) {
      printf(", %+ld KiB over the 100 KiB upload",
             static_cast<long>(peak.median) - small_peak);
    }
    printf("\n");
    if (!small_peak)
      small_peak = static_cast<long>(peak.median);
  }
  // Give the disk back before the next part.
  unlink(source.c_str());

  // Crash to report, with and without an upload URL (uploads enabled).
  printf("crash to report (client start to death)\n");
  const struct {
    const char* name;
    bool url;
    bool enabled;
  } crash_cases[] = {
      {"without --url               ", false, true},
      {"with --url, uploads disabled", true, false},
      {"with --url, uploads enabled ", true, true},
  };
  // The cases take turns, so that a change in the machine's load meets all.
  std::vector<double> crash_times[std::size(crash_cases)];
  for (int i = 0; i < repetitions; ++i) {
    for (size_t k = 0; k < std::size(crash_cases); ++k) {
      const auto& c = crash_cases[k];
      const std::string db = dir + "/crash-" + std::to_string(k) + "-" +
                             std::to_string(i);
      mkdir(db.c_str(), 0700);
      for (const char* sub : {"/new", "/pending", "/completed"})
        mkdir((db + sub).c_str(), 0700);
      auto crash_database =
          CrashReportDatabase::InitializeWithoutCreating(wrenfold::base::FilePath(db));
      crash_database->GetSettings()->SetUploadsEnabled(c.enabled);
      crash_times[k].push_back(
          CrashOnce(db, c.url ? server.URL() : std::string()));
    }
  }
  for (size_t k = 0; k < std::size(crash_cases); ++k) {
    printf("  %s: %s\n", crash_cases[k].name,
           FormatMilliseconds(Summarize(crash_times[k])).c_str());
  }

  // Idle memory with --url, before and after the first upload.
  printf("idle handler with --url, resident memory\n");
  std::vector<double> before, after;
  for (int i = 0; i < repetitions; ++i) {
    const std::string db = dir + "/idle" + std::to_string(i);
    mkdir(db.c_str(), 0700);
    for (const char* sub : {"/new", "/pending", "/completed"})
      mkdir((db + sub).c_str(), 0700);
    CrashReportDatabase::InitializeWithoutCreating(wrenfold::base::FilePath(db))
        ->GetSettings()
        ->SetUploadsEnabled(true);
    ScopedFileHandle client_end, handler_end;
    UnixCredentialSocket::CreateCredentialSocketpair(&client_end, &handler_end);
    const pid_t handler = Spawn(
        {Program("wrenfold_handler"), "--database=" + db,
         "--url=" + server.URL(), "--no-rate-limit",
         "--initial-client-fd=" + std::to_string(handler_end.get())},
        handler_end.get());
    handler_end.reset();
    usleep(500000);
    before.push_back(static_cast<double>(StatusKilobytes(handler, "VmRSS")));
    const pid_t client =
        Spawn({Program("crashing_client"),
               "--client-fd=" + std::to_string(client_end.get()), "segv"},
              client_end.get());
    waitpid(client, nullptr, 0);
    while (ReportFiles(db + "/completed").empty())
      usleep(10000);
    usleep(500000);
    after.push_back(static_cast<double>(StatusKilobytes(handler, "VmRSS")));
    client_end.reset();
    waitpid(handler, nullptr, 0);
  }
  const bench::Summary b = Summarize(before), a = Summarize(after);
  printf("  before the first upload: median %.0f KiB (range %.0f-%.0f)\n",
         b.median, b.low, b.high);
  printf("  after the first upload:  median %.0f KiB (range %.0f-%.0f)\n",
         a.median, a.low, a.high);

  system(("rm -rf '" + dir + "'").c_str());
  return 0;
}

}  // namespace
}  // namespace wrenfold

int main(int argc, char* argv[]) {
  return wrenfold::Main(argc, argv);
}
