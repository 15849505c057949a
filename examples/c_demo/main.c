/* Copyright 2026 The Wrenfold Authors
 *
 * A small C application that uses the installed client library through its
 * C interface: it starts the handler with a report database, leaves an
 * annotation for the report, and then crashes.
 *
 * Usage: c_demo HANDLER DATABASE */

#include <stdio.h>
#include <stdlib.h>

#include <wrenfold/wrenfold.h>

/* Kept out of line so the backtrace names it. */
__attribute__((noinline)) static void WriteThroughBadPointer(
    volatile int* target) {
  *target = 42;
}

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s HANDLER DATABASE\n", argv[0]);
    return EXIT_FAILURE;
  }

  const wrenfold_annotation annotations[] = {{"product", "c_demo"},
                                             {"version", "1.0"}};
  const char* const arguments[] = {"--no-periodic-tasks"};
  wrenfold_options options = {0};
  options.handler_path = argv[1];
  options.database_path = argv[2];
  options.annotations = annotations;
  options.annotation_count = sizeof(annotations) / sizeof(annotations[0]);
  options.arguments = arguments;
  options.argument_count = 1;

  wrenfold_status status = wrenfold_start_handler(&options);
  if (status != WRENFOLD_OK) {
    fprintf(stderr, "c_demo: %s\n", wrenfold_status_string(status));
    return EXIT_FAILURE;
  }
  status = wrenfold_set_annotation("current_step", "writing the order");
  if (status != WRENFOLD_OK) {
    fprintf(stderr, "c_demo: %s\n", wrenfold_status_string(status));
    return EXIT_FAILURE;
  }

  printf("c_demo: handler started (Wrenfold %s), crashing now\n",
         wrenfold_version());
  fflush(stdout);
  static volatile int* volatile bad_address = (volatile int*)0x10;
  WriteThroughBadPointer(bad_address);
  return EXIT_SUCCESS;
}
