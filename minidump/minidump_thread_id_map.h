// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_MINIDUMP_THREAD_ID_MAP_H_
#define WRENFOLD_MINIDUMP_MINIDUMP_THREAD_ID_MAP_H_

#include <stdint.h>

#include <map>
#include <vector>

namespace wrenfold {

class ThreadSnapshot;

// The snapshot's 64-bit thread IDs and the 32-bit IDs the file uses for
// them.
using MinidumpThreadIDMap = std::map<uint64_t, uint32_t>;

// Maps each thread ID to its low 32 bits when those are distinct among the
// threads; otherwise numbers the distinct IDs 0, 1, 2, ... in thread order.
void BuildMinidumpThreadIDMap(
    const std::vector<const ThreadSnapshot*>& thread_snapshots,
    MinidumpThreadIDMap* thread_id_map);

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_MINIDUMP_THREAD_ID_MAP_H_
