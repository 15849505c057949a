// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/debug_rendezvous.h"

#include <set>

#include "base/logging.h"
#include "snapshot/linux/loader_records.h"
#include "protocol/traits.h"

namespace wrenfold {

DebugRendezvous::LinkEntry::LinkEntry()
    : name(), load_bias(0), dynamic_array(0) {}

DebugRendezvous::DebugRendezvous()
    : modules_(), executable_(), initialized_(false) {}

DebugRendezvous::~DebugRendezvous() = default;

bool DebugRendezvous::Initialize(const ProcessMemoryRange& memory,
                                 LinuxVMAddress address) {
  CHECK(!initialized_);
  const bool ok =
      memory.Is64Bit()
          ? InitializeSpecific<internal::Traits64>(memory, address)
          : InitializeSpecific<internal::Traits32>(memory, address);
  initialized_ = ok;
  return ok;
}

const DebugRendezvous::LinkEntry* DebugRendezvous::Executable() const {
  DCHECK(initialized_);
  return &executable_;
}

const std::vector<DebugRendezvous::LinkEntry>& DebugRendezvous::Modules()
    const {
  DCHECK(initialized_);
  return modules_;
}

template <typename Traits>
bool DebugRendezvous::InitializeSpecific(const ProcessMemoryRange& memory,
                                         LinuxVMAddress address) {
  internal::LoaderDebugRecord<Traits> debug;
  if (!memory.Read(address, sizeof(debug), &debug)) {
    return false;
  }
  if (debug.r_version != 1) {
    LOG(ERROR) << "unexpected version " << debug.r_version;
    return false;
  }

  // Every entry address read so far, so that a list that loops back is
  // noticed on the first repeated address. Bounded by kMaxLinkEntries.
  std::set<LinuxVMAddress> visited;
  LinuxVMAddress next;
  visited.insert(debug.r_map);
  if (!ReadLinkEntry<Traits>(memory, debug.r_map, &executable_, &next)) {
    return false;
  }

  // A corrupt list past the executable ends the walk but keeps the objects
  // found so far: those entries were read whole and stand on their own.
  while (next != 0) {
    if (visited.size() >= kMaxLinkEntries) {
      LOG(ERROR) << "too many link map entries, stopping after "
                 << visited.size();
      break;
    }
    if (!visited.insert(next).second) {
      LOG(ERROR) << "cycle at address 0x" << std::hex << next;
      break;
    }
    LinkEntry entry;
    const LinuxVMAddress entry_address = next;
    if (!ReadLinkEntry<Traits>(memory, entry_address, &entry, &next)) {
      break;
    }
    modules_.push_back(std::move(entry));
  }
  return true;
}

template <typename Traits>
bool DebugRendezvous::ReadLinkEntry(const ProcessMemoryRange& memory,
                                    LinuxVMAddress address,
                                    LinkEntry* entry,
                                    LinuxVMAddress* next) {
  internal::LoaderLinkEntryRecord<Traits> record;
  if (!memory.Read(address, sizeof(record), &record)) {
    return false;
  }
  // The name is a convenience: an entry without one is still a module,
  // named later from its image or its mapping.
  entry->name.clear();
  if (record.l_name != 0 &&
      !memory.ReadCStringSizeLimited(record.l_name, kMaxNameLength,
                                     &entry->name)) {
    entry->name.clear();
  }
  entry->load_bias = record.l_addr;
  entry->dynamic_array = record.l_ld;
  *next = record.l_next;
  return true;
}

}  // namespace wrenfold
