/* Copyright 2026 The Wrenfold Authors */

/* The C interface of the Wrenfold client library: plain types and status
 * codes, for C programs and for other languages through their foreign-
 * function interfaces. Compiles as C99 and as C++.
 *
 * An application calls wrenfold_start_handler() once, early. From then on a
 * crash of any of its threads becomes a report in the database, written by
 * the handler program in a process of its own. Strings are copied before
 * the functions return; the caller keeps ownership of everything it
 * passes. */

#ifndef WRENFOLD_CLIENT_WRENFOLD_H_
#define WRENFOLD_CLIENT_WRENFOLD_H_

#include <stddef.h>

#include "wrenfold_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum wrenfold_status {
  WRENFOLD_OK = 0,
  /* A required pointer is null, a key is empty, or a string is too long. */
  WRENFOLD_ERROR_INVALID_ARGUMENT = 1,
  /* The handler could not be started (the reason is on standard error). */
  WRENFOLD_ERROR_START_FAILED = 2,
  /* wrenfold_start_handler() has not succeeded yet. */
  WRENFOLD_ERROR_NOT_STARTED = 3,
  /* wrenfold_start_handler() has succeeded before. */
  WRENFOLD_ERROR_ALREADY_STARTED = 4,
  /* Every annotation slot is in use. */
  WRENFOLD_ERROR_FULL = 5,
  /* No annotation has that key. */
  WRENFOLD_ERROR_NOT_FOUND = 6
} wrenfold_status;

/* The longest annotation key and value, in bytes, without the NUL. */
#define WRENFOLD_ANNOTATION_KEY_MAX 255
#define WRENFOLD_ANNOTATION_VALUE_MAX 255

typedef struct wrenfold_annotation {
  const char* key;
  const char* value;
} wrenfold_annotation;

/* How to start the handler. Zero-initialize it and fill in what you need;
 * handler_path and database_path are required. */
typedef struct wrenfold_options {
  const char* handler_path;   /* the wrenfold_handler program */
  const char* database_path;  /* the report database directory */
  const char* url;            /* upload URL; NULL or "" for none */
  /* Annotations of every report of this process. */
  const wrenfold_annotation* annotations;
  size_t annotation_count;
  /* Files attached to every report. */
  const char* const* attachments;
  size_t attachment_count;
  /* Further handler options, such as "--no-rate-limit", as they are. */
  const char* const* arguments;
  size_t argument_count;
} wrenfold_options;

/* Starts the handler and installs the crash signal handlers. Once per
 * process. */
WRENFOLD_EXPORT wrenfold_status
wrenfold_start_handler(const wrenfold_options* options);

/* Sets (adds or replaces) or removes an annotation kept in this process's
 * memory and read by the handler at a crash. Not for signal handlers. */
WRENFOLD_EXPORT wrenfold_status wrenfold_set_annotation(const char* key,
                                                        const char* value);
WRENFOLD_EXPORT wrenfold_status wrenfold_remove_annotation(const char* key);

/* Adds or removes a file that the handler attaches to later reports. */
WRENFOLD_EXPORT wrenfold_status wrenfold_add_attachment(const char* path);
WRENFOLD_EXPORT wrenfold_status wrenfold_remove_attachment(const char* path);

/* Writes a report of this process as it is now and carries on; returns once
 * the handler is done, or after a few seconds without an answer. */
WRENFOLD_EXPORT wrenfold_status wrenfold_dump_without_crash(void);

/* A fixed English text for |status|. */
WRENFOLD_EXPORT const char* wrenfold_status_string(wrenfold_status status);

/* The library's version, "MAJOR.MINOR.PATCH". */
WRENFOLD_EXPORT const char* wrenfold_version(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* WRENFOLD_CLIENT_WRENFOLD_H_ */
