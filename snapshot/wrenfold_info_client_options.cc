// Copyright 2026 The Wrenfold Authors

#include "snapshot/wrenfold_info_client_options.h"

#include "base/logging.h"

namespace wrenfold {

// static
TriState WrenfoldInfoClientOptions::TriStateFromWrenfoldInfo(uint8_t value) {
  // Only bytes matching a named TriState are cast; any other byte is rejected.
  switch (value) {
    case kUnset:
    case kEnabled:
    case kDisabled:
      return static_cast<TriState>(value);
    default:
      // Widened so the log shows a number, not a character: a byte of 7 logs "unknown TriState 7"
      // and yields kUnset.
      LOG(WARNING) << "unknown TriState " << static_cast<unsigned int>(value);
      return kUnset;
  }
}

}  // namespace wrenfold
