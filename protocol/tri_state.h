// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_PROTOCOL_TRI_STATE_H_
#define WRENFOLD_PROTOCOL_TRI_STATE_H_

#include <stdint.h>

namespace wrenfold {

// A client option that may be left unset. One byte, as in the in-process
// info structure. Both `TriState::kEnabled` and `kEnabled` name a value.
enum TriState : uint8_t {
  kUnset = 0,
  kEnabled = 1,
  kDisabled = 2,
};

}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_TRI_STATE_H_
