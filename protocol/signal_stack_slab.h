// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_PROTOCOL_SIGNAL_STACK_SLAB_H_
#define WRENFOLD_PROTOCOL_SIGNAL_STACK_SLAB_H_

namespace wrenfold {

// The client library hands out alternate signal stacks from slabs: private
// mappings of a memory file named with this prefix and the size of each of
// its stacks in decimal. A capture knows a slab by that name (which the
// process's maps show after "/memfd:") and takes only the stack in use.
inline constexpr char kSignalStackSlabNamePrefix[] = "wrenfold-signal-stacks-";

}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_SIGNAL_STACK_SLAB_H_
