// Copyright 2026 The Wrenfold Authors
//
// An application that hands its crashes to a crash reporter: it leaves an
// event and two breadcrumb files in MessagePack (written with msgpack-c's
// packer) and ordinary attachments in DIR, writes its header line into the
// envelope file, starts the handler next to this program with
// WrenfoldClient::StartHandler() naming all of them, and crashes by SIGSEGV.
//
// Usage: envelope_client DIR DATABASE [OPTION]...
//   --envelope=PATH        the crash envelope (--crash-envelope)
//   --reporter=PATH        the crash reporter (--crash-reporter)
//   --header               write the header line into the envelope first
//   --attachment-bytes=N   the ordinary attachment "notes.txt" holds N bytes
//                          (default: a short text)
//
// Files in DIR: "__ostrak-event", a map {"level":"fatal","message":
// "line\n\"quoted\"","ratio":0.1,"values":[1,-2,true,nil]};
// "__ostrak-breadcrumb1" with 3 breadcrumbs and "__ostrak-breadcrumb2" with
// 5, each a map {"timestamp":"2026-01-01T00:00:0N","message":"crumb N"}
// (N 1, 3, 5 and 2, 4, 6, 7, 8); "notes.txt"; "log \"1\".txt" holding
// "log\n". On standard output: "crash MICROSECONDS" (CLOCK_MONOTONIC) right
// before the crash. Exits 2 on a usage error, 3 when something cannot be
// set up.

#include <fcntl.h>
#include <msgpack.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "client/wrenfold_client.h"
#include "util/misc/paths.h"

namespace {

constexpr char kHeaderLine[] =
    "{\"event_id\":\"9ec79c33ec9942ab8353589fcb2e04dc\"}";

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      0600);
  if (fd < 0) {
    perror(path.c_str());
    return false;
  }
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) {
      perror(path.c_str());
      close(fd);
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return close(fd) == 0;
}

void PackString(msgpack_packer* packer, const char* text) {
  msgpack_pack_str(packer, strlen(text));
  msgpack_pack_str_body(packer, text, strlen(text));
}

bool WriteEvent(const std::string& path) {
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  msgpack_pack_map(&packer, 4);
  PackString(&packer, "level");
  PackString(&packer, "fatal");
  PackString(&packer, "message");
  PackString(&packer, "line\n\"quoted\"");
  PackString(&packer, "ratio");
  msgpack_pack_double(&packer, 0.1);
  PackString(&packer, "values");
  msgpack_pack_array(&packer, 4);
  msgpack_pack_int(&packer, 1);
  msgpack_pack_int(&packer, -2);
  msgpack_pack_true(&packer);
  msgpack_pack_nil(&packer);
  const bool ok = WriteWholeFile(path, buffer.data, buffer.size);
  msgpack_sbuffer_destroy(&buffer);
  return ok;
}

bool WriteBreadcrumbs(const std::string& path, const std::vector<int>& seconds) {
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  for (int second : seconds) {
    const std::string timestamp =
        "2026-01-01T00:00:0" + std::to_string(second);
    const std::string message = "crumb " + std::to_string(second);
    msgpack_pack_map(&packer, 2);
    PackString(&packer, "timestamp");
    PackString(&packer, timestamp.c_str());
    PackString(&packer, "message");
    PackString(&packer, message.c_str());
  }
  const bool ok = WriteWholeFile(path, buffer.data, buffer.size);
  msgpack_sbuffer_destroy(&buffer);
  return ok;
}

void CrashSegv() {
  volatile uintptr_t address = 8;
  *reinterpret_cast<volatile int*>(address) = 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s DIR DATABASE [OPTION]...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const wrenfold::base::FilePath database(argv[2]);
  std::string envelope;
  std::string reporter;
  bool header = false;
  long long attachment_bytes = -1;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--envelope=", 0) == 0) {
      envelope = arg.substr(11);
    } else if (arg.rfind("--reporter=", 0) == 0) {
      reporter = arg.substr(11);
    } else if (arg == "--header") {
      header = true;
    } else if (arg.rfind("--attachment-bytes=", 0) == 0) {
      attachment_bytes = atoll(arg.c_str() + 19);
    } else {
      fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }

  const std::string event = dir + "/__ostrak-event";
  const std::string crumbs1 = dir + "/__ostrak-breadcrumb1";
  const std::string crumbs2 = dir + "/__ostrak-breadcrumb2";
  const std::string notes = dir + "/notes.txt";
  const std::string log = dir + "/log \"1\".txt";
  std::string notes_content = "notes for the crash reporter\n";
  if (attachment_bytes >= 0) {
    notes_content.resize(static_cast<size_t>(attachment_bytes));
    for (size_t i = 0; i < notes_content.size(); ++i)
      notes_content[i] = static_cast<char>('a' + i % 26);
  }
  if (!WriteEvent(event) || !WriteBreadcrumbs(crumbs1, {1, 3, 5}) ||
      !WriteBreadcrumbs(crumbs2, {2, 4, 6, 7, 8}) ||
      !WriteWholeFile(notes, notes_content.data(), notes_content.size()) ||
      !WriteWholeFile(log, "log\n", 4)) {
    return 3;
  }
  // The application's own line, before anything of the handler; the
  // handler's first item begins with the line feed that ends it.
  if (header && !WriteWholeFile(envelope, kHeaderLine, strlen(kHeaderLine)))
    return 3;

  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable))
    return 3;
  wrenfold::WrenfoldClient client;
  if (!client.StartHandler(
          executable.DirName().Append("wrenfold_handler").value(),
          database.value(),
          "",
          "",
          "",
          {{"app", "envelope_client"}},
          {"--no-periodic-tasks"},
          true,
          false,
          {notes, event, crumbs1, log, crumbs2},
          "",
          false,
          reporter,
          envelope)) {
    return 3;
  }

  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("crash %.0f\n", static_cast<double>(now.tv_sec) * 1e6 +
                             static_cast<double>(now.tv_nsec) / 1e3);
  fflush(stdout);
  CrashSegv();
  return 1;
}
