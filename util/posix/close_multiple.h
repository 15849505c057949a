// Copyright 2026 The Wrenfold Authors
//
// Closing every descriptor a new program should not inherit.

#ifndef WRENFOLD_UTIL_POSIX_CLOSE_MULTIPLE_H_
#define WRENFOLD_UTIL_POSIX_CLOSE_MULTIPLE_H_

namespace wrenfold {

// Closes every descriptor numbered |fd| or higher except |preserve_fd| (-1
// for none). The open descriptors are listed from /proc/self/fd; when that
// listing is unavailable or fails part way, every number up to the system's
// descriptor limit is closed instead. Failures are logged as warnings.
void CloseMultipleNowOrOnExec(int fd, int preserve_fd);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_POSIX_CLOSE_MULTIPLE_H_
