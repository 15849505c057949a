// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_thread_id_map.h"

#include <set>

#include "base/logging.h"
#include "snapshot/thread_snapshot.h"

namespace wrenfold {

// Works in two passes: the first tries truncation and stops at the first clash, and the second
// renumbers. Example: IDs 0x100000005 and 0x200000005 both truncate to 5, so the map becomes
// {0x100000005: 0, 0x200000005: 1}.
void BuildMinidumpThreadIDMap(
    const std::vector<const ThreadSnapshot*>& thread_snapshots,
    MinidumpThreadIDMap* thread_id_map) {
  DCHECK(thread_id_map->empty());

  // Low 32 bits keep the IDs recognisable when they are unique.
  std::set<uint32_t> used_32;
  bool collision = false;
  for (const ThreadSnapshot* thread_snapshot : thread_snapshots) {
    const uint64_t thread_id_64 = thread_snapshot->ThreadID();
    // A repeated 64-bit ID is already mapped and is skipped, so a duplicate never counts as a
    // clash.
    if (thread_id_map->find(thread_id_64) != thread_id_map->end())
      continue;
    const uint32_t thread_id_32 = static_cast<uint32_t>(thread_id_64);
    if (!used_32.insert(thread_id_32).second) {
      collision = true;
      break;
    }
    (*thread_id_map)[thread_id_64] = thread_id_32;
  }
  // Without a clash, every ID keeps its low 32 bits.
  if (!collision)
    return;

  // Otherwise every distinct ID gets the next small number.
  thread_id_map->clear();
  for (const ThreadSnapshot* thread_snapshot : thread_snapshots) {
    const uint64_t thread_id_64 = thread_snapshot->ThreadID();
    if (thread_id_map->find(thread_id_64) != thread_id_map->end())
      continue;
    // The map's size before each insertion is the next number, so distinct IDs get 0, 1, 2 in
    // first-seen order.
    const uint32_t next = static_cast<uint32_t>(thread_id_map->size());
    (*thread_id_map)[thread_id_64] = next;
  }
}

// |mapped_id| is written on both paths, even when the ID is missing.
bool MapMinidumpThreadID(const MinidumpThreadIDMap& thread_id_map,
                         uint64_t thread_id,
                         uint32_t* mapped_id) {
  const auto it = thread_id_map.find(thread_id);
  if (it == thread_id_map.end()) {
    *mapped_id = static_cast<uint32_t>(thread_id);
    return false;
  }
  *mapped_id = it->second;
  return true;
}

}  // namespace wrenfold
