// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_HANDLE_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_HANDLE_SNAPSHOT_H_

#include <stdint.h>

#include <string>

namespace wrenfold {

// One entry of a process's handle table. Linux snapshots have none; the
// record exists for the minidump handle stream. All fields start zero/empty.
struct HandleSnapshot {
  HandleSnapshot();
  ~HandleSnapshot();

  std::string type_name;    // the kind of object the handle refers to
  uint32_t handle;          // the handle's value
  uint32_t attributes;      // its attribute flags
  uint32_t granted_access;  // the access rights it grants
  uint32_t pointer_count;   // references to the object
  uint32_t handle_count;    // handles to the object
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_HANDLE_SNAPSHOT_H_
