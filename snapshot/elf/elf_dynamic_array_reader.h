// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_ELF_ELF_DYNAMIC_ARRAY_READER_H_
#define WRENFOLD_SNAPSHOT_ELF_ELF_DYNAMIC_ARRAY_READER_H_

#include <stddef.h>
#include <stdint.h>

#include <map>

#include "base/logging.h"
#include "protocol/address_types.h"
#include "util/misc/reinterpret_bytes.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

// The tag/value pairs of an ELF image's dynamic array, read from a traced
// process's memory.
class ElfDynamicArrayReader {
 public:
  // A dynamic array longer than this without DT_NULL is taken as corrupt.
  // Real images carry a few dozen entries; this bounds the reads a corrupt
  // segment size can cause.
  static constexpr size_t kMaxEntries = 4096;

  ElfDynamicArrayReader();
  ElfDynamicArrayReader(const ElfDynamicArrayReader&) = delete;
  ElfDynamicArrayReader& operator=(const ElfDynamicArrayReader&) = delete;
  ~ElfDynamicArrayReader();

  // Reads the array at |address| (a process address), at most |size| bytes,
  // entries in the width of |memory|, up to DT_NULL. DT_NEEDED entries are
  // skipped; any other tag may appear only once. Fails when DT_NULL is not
  // within |size| bytes or kMaxEntries entries, or a read fails.
  bool Initialize(const ProcessMemoryRange& memory,
                  VMAddress address,
                  VMSize size);

  // The value of |tag|, converted to V (which fails if it does not fit). A
  // missing tag logs "tag not found" only when |log| is set.
  template <typename V>
  bool GetValue(uint64_t tag, bool log, V* value) const {
    const auto found = values_.find(tag);
    if (found == values_.end()) {
      LOG_IF(ERROR, log) << "tag not found";
      return false;
    }
    return ReinterpretBytes(found->second, value);
  }

 private:
  std::map<uint64_t, uint64_t> values_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_ELF_ELF_DYNAMIC_ARRAY_READER_H_
