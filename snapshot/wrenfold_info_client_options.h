// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_WRENFOLD_INFO_CLIENT_OPTIONS_H_
#define WRENFOLD_SNAPSHOT_WRENFOLD_INFO_CLIENT_OPTIONS_H_

#include <stdint.h>

#include "protocol/tri_state.h"

namespace wrenfold {

// The options a client sets in its in-process info structures, combined
// over all of its modules.
struct WrenfoldInfoClientOptions {
  // Maps a byte from a client's info structure to a TriState. Values other
  // than 0, 1 and 2 log a warning and are treated as unset.
  static TriState TriStateFromWrenfoldInfo(uint8_t value);

  TriState wrenfold_handler_behavior = kUnset;           // handle crashes at all
  TriState system_crash_reporter_forwarding = kUnset;    // pass on to the system
  TriState gather_indirectly_referenced_memory = kUnset;  // follow pointers
  uint32_t indirectly_referenced_memory_cap = 0;  // byte budget for that
  TriState limit_stack_capture_to_sp = kUnset;    // capture only above sp
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_WRENFOLD_INFO_CLIENT_OPTIONS_H_
