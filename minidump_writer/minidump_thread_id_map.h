// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_ID_MAP_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_ID_MAP_H_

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

// The 32-bit ID that |thread_id_map| gives |thread_id|, or the ID's low 32
// bits when the map does not have it. Returns whether the map had it.
bool MapMinidumpThreadID(const MinidumpThreadIDMap& thread_id_map,
                         uint64_t thread_id,
                         uint32_t* mapped_id);

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_ID_MAP_H_
