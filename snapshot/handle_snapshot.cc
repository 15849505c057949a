// Copyright 2026 The Wrenfold Authors

#include "snapshot/handle_snapshot.h"

namespace wrenfold {

HandleSnapshot::HandleSnapshot()
    : type_name(),
      handle(0),
      attributes(0),
      granted_access(0),
      pointer_count(0),
      handle_count(0) {}

HandleSnapshot::~HandleSnapshot() = default;

}  // namespace wrenfold
