// Copyright 2026 The Wrenfold Authors
//
// The dynamic loader's debug structures as they lie in a client's memory:
// the rendezvous record that DT_DEBUG points to, and the head of each entry
// of its list of loaded objects. Both are written once over width traits; in
// a 32-bit client every field is 4 bytes and the records have no gaps.

#ifndef WRENFOLD_SNAPSHOT_LINUX_LOADER_RECORDS_H_
#define WRENFOLD_SNAPSHOT_LINUX_LOADER_RECORDS_H_

#include <stddef.h>

#include "protocol/traits.h"

namespace wrenfold {
namespace internal {

// The loader's rendezvous record (r_debug).
template <typename Traits>
struct LoaderDebugRecord {
  typename Traits::SignedPointer r_version;  // 1 for the layout read here
  typename Traits::Pointer r_map;      // first LoaderLinkEntryRecord
  typename Traits::Pointer r_brk;      // the loader's debugger breakpoint
  typename Traits::SignedPointer r_state;  // consistent, adding or deleting
  typename Traits::Pointer r_ldbase;   // the loader's own base address
};

static_assert(sizeof(LoaderDebugRecord<Traits64>) == 40);
static_assert(offsetof(LoaderDebugRecord<Traits64>, r_map) == 8);
static_assert(offsetof(LoaderDebugRecord<Traits64>, r_ldbase) == 32);
static_assert(sizeof(LoaderDebugRecord<Traits32>) == 20);
static_assert(offsetof(LoaderDebugRecord<Traits32>, r_map) == 4);
static_assert(offsetof(LoaderDebugRecord<Traits32>, r_ldbase) == 16);

// The public head of one entry of the loader's list (link_map). The loader
// keeps private fields after it, which are not read.
template <typename Traits>
struct LoaderLinkEntryRecord {
  typename Traits::Pointer l_addr;  // load bias of the object
  typename Traits::Pointer l_name;  // its path, a C string; may be empty
  typename Traits::Pointer l_ld;    // its dynamic array in memory
  typename Traits::Pointer l_next;  // the next entry, or 0 at the end
  typename Traits::Pointer l_prev;  // the previous entry, or 0 at the start
};

static_assert(sizeof(LoaderLinkEntryRecord<Traits64>) == 40);
static_assert(offsetof(LoaderLinkEntryRecord<Traits64>, l_ld) == 16);
static_assert(offsetof(LoaderLinkEntryRecord<Traits64>, l_next) == 24);
static_assert(sizeof(LoaderLinkEntryRecord<Traits32>) == 20);
static_assert(offsetof(LoaderLinkEntryRecord<Traits32>, l_ld) == 8);
static_assert(offsetof(LoaderLinkEntryRecord<Traits32>, l_next) == 12);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_LOADER_RECORDS_H_
