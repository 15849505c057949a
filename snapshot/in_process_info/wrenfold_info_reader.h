// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_IN_PROCESS_INFO_WRENFOLD_INFO_READER_H_
#define WRENFOLD_SNAPSHOT_IN_PROCESS_INFO_WRENFOLD_INFO_READER_H_

#include <stdint.h>

#include <memory>

#include "snapshot/wrenfold_info_client_options.h"
#include "protocol/address_types.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

class ElfImageReader;

// Finds the in-process info structure of an ELF image through its note: the
// first note named "Wrenfold" of type "INFO" whose descriptor can be read
// holds the signed distance from the descriptor to the structure, in the
// image's pointer width. Returns false, after one log line, when there is no
// such note or when its descriptor is shorter than a pointer (it then holds
// no distance, and the module is taken to have no info structure) or points
// outside the address space of the image's width. Nothing is logged when the
// image simply has no note.
bool WrenfoldInfoAddressFromNote(const ElfImageReader& image,
                                 VMAddress* address);

// Reads a client's in-process info structure, in the width of the memory
// range it is given. A structure from an older client that is shorter than
// this version reads with its missing fields unset, null or 0; a longer one
// has its extra bytes ignored.
class WrenfoldInfoReader {
 public:
  WrenfoldInfoReader();
  WrenfoldInfoReader(const WrenfoldInfoReader&) = delete;
  WrenfoldInfoReader& operator=(const WrenfoldInfoReader&) = delete;
  ~WrenfoldInfoReader();

  // Reads the structure at |address| through |memory|, which is only used
  // during the call. On failure (one log line) a previously read structure,
  // if any, stays in force.
  bool Initialize(const ProcessMemoryRange* memory, VMAddress address);

  // The structure's fields. Valid only after a successful Initialize().
  // Option values outside the TriState range read as kUnset.
  TriState WrenfoldHandlerBehavior() const;
  TriState SystemCrashReporterForwarding() const;
  TriState GatherIndirectlyReferencedMemory() const;
  TriState LimitStackCaptureToSp() const;
  uint32_t IndirectlyReferencedMemoryCap() const;

  // Client addresses, 0 when absent.
  VMAddress ExtraMemoryRanges() const;
  VMAddress SimpleAnnotations() const;
  VMAddress AnnotationsList() const;
  VMAddress UserDataMinidumpStreamHead() const;

 private:
  class InfoContainer;
  template <typename Traits>
  class InfoContainerSpecific;

  std::unique_ptr<InfoContainer> container_;  // null until initialized
  bool is_64_bit_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_IN_PROCESS_INFO_WRENFOLD_INFO_READER_H_
