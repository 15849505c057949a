// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_FILE_FILE_SEEKER_H_
#define WRENFOLD_UTIL_FILE_FILE_SEEKER_H_

#include <stdio.h>

#include "util/file/file_io.h"

namespace wrenfold {

// Something with a position that can be moved. Readers and writers inherit
// this virtually, so an object that is both has one position.
class FileSeekerInterface {
 public:
  // Moves the position as lseek() does. Returns the new position, or -1 after
  // logging.
  virtual FileOffset Seek(FileOffset offset, int whence) = 0;

  // The current position, or -1.
  FileOffset SeekGet();

  // Moves to |offset|; false unless the position is then exactly |offset|.
  bool SeekSet(FileOffset offset);

 protected:
  ~FileSeekerInterface() = default;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_FILE_SEEKER_H_
