// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_BASE_FILES_FILE_UTIL_H_
#define WRENFOLD_BASE_FILES_FILE_UTIL_H_

#include <stddef.h>

namespace wrenfold::base {

// Reads exactly |bytes| bytes from |fd| into |buffer|, looping over short
// reads and retrying on EINTR. False on any other error or on end of file
// before |bytes| were read. Does not log.
bool ReadFromFD(int fd, char* buffer, size_t bytes);

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_FILES_FILE_UTIL_H_
