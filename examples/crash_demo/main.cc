// Copyright 2026 The Wrenfold Authors
//
// A small application that uses the installed client library the way a real
// one does: it starts the handler with a report database, leaves a few
// annotations for the report, and then crashes.
//
// Usage: crash_demo HANDLER DATABASE [URL]
//
// With URL, the handler uploads the report there when the database has
// uploads enabled.

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include <wrenfold/annotation.h>
#include <wrenfold/annotation_list.h>
#include <wrenfold/simple_string_dictionary.h>
#include <wrenfold/wrenfold_client.h>
#include <wrenfold/wrenfold_info.h>

namespace {

wrenfold::SimpleStringDictionary g_simple_annotations;
wrenfold::StringAnnotation<64> g_current_step("current_step");

// Kept out of line so the backtrace names it.
__attribute__((noinline)) void WriteThroughBadPointer(volatile int* target) {
  *target = 42;
}

__attribute__((noinline)) void ProcessOrder(int order) {
  g_current_step.Set("processing order " + std::to_string(order));
  // A pointer that nothing ever mapped.
  static volatile uintptr_t bad_address = 0x10;
  WriteThroughBadPointer(reinterpret_cast<volatile int*>(bad_address));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s HANDLER DATABASE [URL]\n", argv[0]);
    return EXIT_FAILURE;
  }

  // Annotations travel in this process's memory; the handler reads them when
  // it dumps the crash.
  wrenfold::WrenfoldInfo* info = wrenfold::WrenfoldInfo::GetWrenfoldInfo();
  g_simple_annotations.SetKeyValue("app", "crash_demo");
  g_simple_annotations.SetKeyValue("build", "demo-1");
  info->set_simple_annotations(&g_simple_annotations);
  wrenfold::AnnotationList::Register();

  wrenfold::WrenfoldClient client;
  const std::map<std::string, std::string> process_annotations = {
      {"product", "crash_demo"}, {"version", "1.0"}};
  if (!client.StartHandler(/*handler=*/argv[1],
                           /*database=*/argv[2],
                           /*metrics_dir=*/std::string(),
                           /*url=*/argc == 4 ? argv[3] : std::string(),
                           /*http_proxy=*/std::string(),
                           process_annotations,
                           /*arguments=*/{"--no-periodic-tasks"},
                           /*restartable=*/false,
                           /*asynchronous_start=*/false,
                           /*attachments=*/{})) {
    fprintf(stderr, "crash_demo: could not start the handler\n");
    return EXIT_FAILURE;
  }

  printf("crash_demo: handler started, crashing now\n");
  fflush(stdout);
  ProcessOrder(7);
  return EXIT_SUCCESS;
}
