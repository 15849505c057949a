// Copyright 2026 The Wrenfold Authors
//
// Repeats a system call that failed with EINTR. IGNORE_EINTR is for close(),
// where an interrupted call has still released the descriptor and must not be
// repeated: EINTR counts as success.

#ifndef WRENFOLD_BASE_POSIX_EINTR_WRAPPER_H_
#define WRENFOLD_BASE_POSIX_EINTR_WRAPPER_H_

#include <errno.h>

#define HANDLE_EINTR(x) ({ decltype(x) eintr_wrapper_result; do { eintr_wrapper_result = (x); } while (eintr_wrapper_result == -1 && errno == EINTR); eintr_wrapper_result; })

#define IGNORE_EINTR(x) ({ decltype(x) eintr_wrapper_result; do { eintr_wrapper_result = (x); if (eintr_wrapper_result == -1 && errno == EINTR) { eintr_wrapper_result = 0; } } while (0); eintr_wrapper_result; })

#endif  // WRENFOLD_BASE_POSIX_EINTR_WRAPPER_H_
