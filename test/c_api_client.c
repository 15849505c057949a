/* Copyright 2026 The Wrenfold Authors
 *
 * A C program that uses the client library only through its C interface.
 * It checks the status codes of wrong calls, starts the handler next to
 * itself, sets and removes annotations, asks for one report without
 * crashing, names an attachment and then crashes.
 *
 * Usage: c_api_client DATABASE ATTACHMENT
 * Exit status 10 + n: check n failed (named on standard error). */

#include <libgen.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "client/wrenfold.h"

static int g_check = 0;

/* Ends the program when |actual| is not |expected|. */
static void Expect(wrenfold_status actual, wrenfold_status expected,
                   const char* what) {
  ++g_check;
  if (actual != expected) {
    fprintf(stderr, "c_api_client: %s: got \"%s\", expected \"%s\"\n", what,
            wrenfold_status_string(actual), wrenfold_status_string(expected));
    exit(10 + g_check);
  }
}

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DATABASE ATTACHMENT\n", argv[0]);
    return 2;
  }

  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable,
                                  sizeof(executable) - 1);
  if (length <= 0) {
    return 3;
  }
  executable[length] = '\0';
  char handler[PATH_MAX + 32];
  snprintf(handler, sizeof(handler), "%s/wrenfold_handler",
           dirname(executable));

  /* Wrong calls are refused with their status, before and after start-up. */
  char long_key[WRENFOLD_ANNOTATION_KEY_MAX + 2];
  memset(long_key, 'k', sizeof(long_key) - 1);
  long_key[sizeof(long_key) - 1] = '\0';
  Expect(wrenfold_start_handler(NULL), WRENFOLD_ERROR_INVALID_ARGUMENT,
         "start without options");
  wrenfold_options options;
  memset(&options, 0, sizeof(options));
  options.handler_path = handler;
  Expect(wrenfold_start_handler(&options), WRENFOLD_ERROR_INVALID_ARGUMENT,
         "start without a database");
  Expect(wrenfold_add_attachment(argv[2]), WRENFOLD_ERROR_NOT_STARTED,
         "attachment before start");
  Expect(wrenfold_dump_without_crash(), WRENFOLD_ERROR_NOT_STARTED,
         "dump before start");
  Expect(wrenfold_set_annotation("", "v"), WRENFOLD_ERROR_INVALID_ARGUMENT,
         "empty key");
  Expect(wrenfold_set_annotation(long_key, "v"),
         WRENFOLD_ERROR_INVALID_ARGUMENT, "key too long");
  Expect(wrenfold_set_annotation("k", NULL), WRENFOLD_ERROR_INVALID_ARGUMENT,
         "null value");
  Expect(wrenfold_remove_annotation("absent"), WRENFOLD_ERROR_NOT_FOUND,
         "removing a missing key");

  const wrenfold_annotation annotations[] = {{"app", "c_api_client"}};
  const char* const arguments[] = {"--no-periodic-tasks"};
  options.database_path = argv[1];
  options.annotations = annotations;
  options.annotation_count = 1;
  options.arguments = arguments;
  options.argument_count = 1;
  Expect(wrenfold_start_handler(&options), WRENFOLD_OK, "start");
  Expect(wrenfold_start_handler(&options), WRENFOLD_ERROR_ALREADY_STARTED,
         "second start");

  Expect(wrenfold_set_annotation("stage", "before-dump"), WRENFOLD_OK,
         "set stage");
  Expect(wrenfold_dump_without_crash(), WRENFOLD_OK, "dump without crash");

  Expect(wrenfold_set_annotation("stage", "crashing"), WRENFOLD_OK,
         "replace stage");
  Expect(wrenfold_set_annotation("temporary", "x"), WRENFOLD_OK,
         "set temporary");
  Expect(wrenfold_remove_annotation("temporary"), WRENFOLD_OK,
         "remove temporary");
  Expect(wrenfold_add_attachment(argv[2]), WRENFOLD_OK, "attachment");

  /* A write through a pointer that nothing maps. */
  volatile int* volatile bad = (volatile int*)16;
  *bad = 1;
  return 1;
}
