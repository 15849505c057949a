// Copyright 2026 The Wrenfold Authors
//
// An application that uses the client library as applications do: it starts
// the handler next to this program with WrenfoldClient::StartHandler() (or,
// for segv-handler-at-crash, has WrenfoldClient::StartHandlerAtCrash() start
// it only when it crashes) and then crashes as it is told. For the
// end-to-end tests.
//
// Usage: library_crash_client DATABASE KIND [ATTACHMENT]
//   KIND: segv, abrt, stack-overflow-thread, two-threads, dump-without-crash,
//         segv-handler-at-crash
//   ATTACHMENT: a file added as an attachment at run time, before the crash
//               (a file named on the handler's command line for
//               segv-handler-at-crash, which has no handler to tell before)
// Exits 0 after dump-without-crash, 2 on a usage error, 3 when the handler
// cannot be started; otherwise it ends by the crash's signal.

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_path.h"
#include "client/wrenfold_client.h"
#include "client/wrenfold_info.h"
#include "util/misc/paths.h"

namespace {

void CrashSegv() {
  volatile uintptr_t address = 8;
  *reinterpret_cast<volatile int*>(address) = 1;
}

volatile int g_stop_recursion_at = -1;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_stop_recursion_at) {
    return 0;
  }
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s DATABASE KIND [ATTACHMENT]\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[2];

  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable)) {
    return 3;
  }
  const std::string handler =
      executable.DirName().Append("wrenfold_handler").value();
  const std::string database(argv[1]);
  const std::map<std::string, std::string> annotations = {
      {"app", "library_crash_client"}};
  const std::vector<std::string> arguments = {"--no-periodic-tasks"};
  wrenfold::WrenfoldClient client;

  if (kind == "segv-handler-at-crash") {
    std::vector<std::string> attachments;
    if (argc == 4) {
      attachments.push_back(argv[3]);
    }
    if (!client.StartHandlerAtCrash(handler,
                                    database,
                                    "",
                                    "",
                                    "",
                                    annotations,
                                    arguments,
                                    attachments)) {
      return 3;
    }
    CrashSegv();
    return 1;
  }

  if (!client.StartHandler(handler,
                           database,
                           "",
                           "",
                           "",
                           annotations,
                           arguments,
                           true,
                           false,
                           {})) {
    return 3;
  }
  if (argc == 4) {
    wrenfold::WrenfoldClient::AddAttachment(argv[3]);
  }

  if (kind == "segv") {
    CrashSegv();
  } else if (kind == "abrt") {
    abort();
  } else if (kind == "stack-overflow-thread") {
    std::thread([] { Recurse(0); }).join();
  } else if (kind == "two-threads") {
    pthread_barrier_t barrier;
    pthread_barrier_init(&barrier, nullptr, 2);
    auto crash = [&barrier] {
      pthread_barrier_wait(&barrier);
      CrashSegv();
    };
    std::thread first(crash);
    std::thread second(crash);
    first.join();
    second.join();
  } else if (kind == "segv-with-user-streams") {
    // One good stream, then three whose memory cannot be read: an unmapped
    // address, a range that runs into an unmapped page, a kernel address.
    static const char kGood[] = "good user stream";
    wrenfold::WrenfoldInfo* info = wrenfold::WrenfoldInfo::GetWrenfoldInfo();
    const long page = sysconf(_SC_PAGESIZE);
    char* pages = static_cast<char*>(mmap(nullptr, 2 * page,
                                          PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (pages == MAP_FAILED) {
      return 4;
    }
    munmap(pages + page, page);
    info->AddUserDataMinidumpStream(0x40000001, kGood, sizeof(kGood));
    info->AddUserDataMinidumpStream(
        0x40000002, reinterpret_cast<void*>(pages + page), 64);
    info->AddUserDataMinidumpStream(0x40000003, pages + page - 16, 64);
    info->AddUserDataMinidumpStream(
        0x40000004, reinterpret_cast<void*>(0xffffffffff600000ull - 4096), 64);
    CrashSegv();
  } else if (kind == "dump-without-crash") {
    WRENFOLD_DUMP_WITHOUT_CRASH();
    return 0;
  } else {
    fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  return 1;
}
