// Copyright 2026 The Wrenfold Authors
//
// HANDLE_EINTR(x) repeats the system call expression x while it fails with
// EINTR. IGNORE_EINTR(x) evaluates x once and turns an EINTR failure into
// success; it is meant for close(), whose descriptor is gone even then.

#ifndef WRENFOLD_BASE_POSIX_EINTR_WRAPPER_H_
#define WRENFOLD_BASE_POSIX_EINTR_WRAPPER_H_

#include <errno.h>

#define HANDLE_EINTR(x) ({ decltype(x) eintr_wrapper_result; do { eintr_wrapper_result = (x); } while (eintr_wrapper_result == -1 && errno == EINTR); eintr_wrapper_result; })

#define IGNORE_EINTR(x) ({ decltype(x) eintr_wrapper_result; do { eintr_wrapper_result = (x); if (eintr_wrapper_result == -1 && errno == EINTR) { eintr_wrapper_result = 0; } } while (0); eintr_wrapper_result; })

#endif  // WRENFOLD_BASE_POSIX_EINTR_WRAPPER_H_
