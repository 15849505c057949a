// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_DEBUG_RENDEZVOUS_H_
#define WRENFOLD_SNAPSHOT_LINUX_DEBUG_RENDEZVOUS_H_

#include <stddef.h>

#include <string>
#include <vector>

#include "protocol/address_types.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

// Reads the dynamic loader's rendezvous record and its list of loaded
// objects from a traced process, in the width of the memory range given.
//
// The list lies in the client's memory and is outside input: it is followed
// for at most kMaxLinkEntries entries and stops at the first address seen
// twice, and a name is read only up to kMaxNameLength bytes. A list cut
// short by either bound, or by an entry that cannot be read, keeps the
// entries read before the cut, with one log line.
class DebugRendezvous {
 public:
  // The most entries (the executable's included) that are read. Real
  // processes load a few hundred objects at most.
  static constexpr size_t kMaxLinkEntries = 4096;

  // The longest name read, terminator included; a longer or unreadable name
  // reads as empty.
  static constexpr VMSize kMaxNameLength = 4096;

  // One loaded object as the loader lists it.
  struct LinkEntry {
    LinkEntry();

    std::string name;  // the loader's path for it; may be empty
    VMAddress load_bias;  // l_addr
    LinuxVMAddress dynamic_array;  // l_ld
  };

  DebugRendezvous();
  DebugRendezvous(const DebugRendezvous&) = delete;
  DebugRendezvous& operator=(const DebugRendezvous&) = delete;
  ~DebugRendezvous();

  // Reads the rendezvous record at |address| and the list it starts. Fails
  // when the record or the first entry cannot be read or the record's
  // version is not 1.
  bool Initialize(const ProcessMemoryRange& memory, LinuxVMAddress address);

  // The first entry of the list: the executable.
  const LinkEntry* Executable() const;

  // The other entries, in list order.
  const std::vector<LinkEntry>& Modules() const;

 private:
  template <typename Traits>
  bool InitializeSpecific(const ProcessMemoryRange& memory,
                          LinuxVMAddress address);

  // Reads the entry at |address| into |entry| and its l_next into |next|.
  template <typename Traits>
  bool ReadLinkEntry(const ProcessMemoryRange& memory,
                     LinuxVMAddress address,
                     LinkEntry* entry,
                     LinuxVMAddress* next);

  std::vector<LinkEntry> modules_;
  LinkEntry executable_;
  bool initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_DEBUG_RENDEZVOUS_H_
