// Copyright 2026 The Wrenfold Authors

#include "util/file/file_seeker.h"

#include "base/logging.h"

namespace wrenfold {

FileOffset FileSeekerInterface::SeekGet() {
  return Seek(0, SEEK_CUR);
}

bool FileSeekerInterface::SeekSet(FileOffset offset) {
  FileOffset rv = Seek(offset, SEEK_SET);
  if (rv < 0) {
    // Seek() has logged the failure.
    return false;
  }
  if (rv != offset) {
    LOG(ERROR) << "SeekSet(): expected " << offset << ", observed " << rv;
    return false;
  }
  return true;
}

}  // namespace wrenfold
