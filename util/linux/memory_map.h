// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_MEMORY_MAP_H_
#define WRENFOLD_UTIL_LINUX_MEMORY_MAP_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "util/linux/ptrace_connection.h"
#include "protocol/address_types.h"
#include "util/numeric/checked_address_range.h"
#include "util/numeric/checked_range.h"

namespace wrenfold {

// The memory map of a traced process, read from its /proc maps file.
class MemoryMap {
 public:
  // One line of the maps file.
  struct Mapping {
    Mapping();
    bool Equals(const Mapping& other) const;

    std::string name;  // path or pseudo-name ("[vvar]"); empty if anonymous
    CheckedLinuxAddressRange range;  // always 64-bit
    off64_t offset;  // file offset of the mapping's start
    dev_t device;    // the backing file's device
    ino_t inode;     // the backing file's inode; 0 for anonymous memory
    bool readable;
    bool writable;
    bool executable;
    bool shareable;
  };

  // A walk over some of the mappings.
  class Iterator {
   public:
    virtual ~Iterator() = default;

    // The next mapping, or null when exhausted.
    virtual const Mapping* Next() = 0;

    // How many more calls of Next() return a mapping.
    virtual unsigned int Count() = 0;

   protected:
    Iterator() = default;
  };

  MemoryMap();
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;
  ~MemoryMap();

  // Reads and parses the maps file. |connection| must outlive this object.
  bool Initialize(PtraceConnection* connection);

  // The first mapping containing |address|, or null.
  const Mapping* FindMapping(LinuxVMAddress address) const;

  // The lowest mapping that starts above |address|; nullptr when there is
  // none.
  const Mapping* FindMappingAbove(LinuxVMAddress address) const;

  // The first mapping named exactly |name|, or null.
  const Mapping* FindMappingWithName(const std::string& name) const;

  // The parts of |range| covered by readable mappings, contiguous parts
  // merged. The "[vvar]" pseudo-mapping is left out: reading it can fault.
  std::vector<CheckedRange<VMAddress, VMSize>> GetReadableRanges(
      const CheckedRange<VMAddress, VMSize>& range) const;

  // The mappings that may be the start of the file image |mapping| belongs
  // to, nearest (highest below |mapping|) first. Empty when |mapping| is not
  // one of this map's mappings.
  std::unique_ptr<Iterator> FindFilePossibleMmapStarts(
      const Mapping& mapping) const;

 private:
  // kLineDone: one line consumed, go on; the others end a parse.
  enum class ParseResult { kLineDone, kEndOfFile, kError, kRetry };

  // Parses the whole maps text into |mappings_|. Never kLineDone.
  ParseResult Parse(const std::string& contents);
  ParseResult ParseLine(const std::string& contents, size_t* position);

  // The first mapping whose end lies above |address| (the one holding it,
  // if any), found by bisection; end() when there is none.
  std::vector<Mapping>::const_iterator FirstMappingEndingAfter(
      LinuxVMAddress address) const;

  std::vector<Mapping> mappings_;  // in file (ascending address) order
  PtraceConnection* connection_;   // not owned
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_MEMORY_MAP_H_
