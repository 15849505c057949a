// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_AUXILIARY_VECTOR_H_
#define WRENFOLD_UTIL_LINUX_AUXILIARY_VECTOR_H_

#include <stdint.h>

#include <map>
#include <string>

#include "base/logging.h"
#include "util/linux/ptrace_connection.h"
#include "util/misc/reinterpret_bytes.h"

namespace wrenfold {

// The auxiliary vector the kernel gave a traced process, from its /proc auxv
// file, in the process's width.
class AuxiliaryVector {
 public:
  AuxiliaryVector();
  AuxiliaryVector(const AuxiliaryVector&) = delete;
  AuxiliaryVector& operator=(const AuxiliaryVector&) = delete;
  ~AuxiliaryVector();

  // Reads the vector through |connection|. Fails when the file cannot be
  // read, ends before the AT_NULL entry, or names a type twice.
  bool Initialize(PtraceConnection* connection);

  // The value of entry |type|, converted to V (which fails, logged, when the
  // value does not fit).
  template <typename V>
  bool GetValue(uint64_t type, V* value) const {
    auto it = values_.find(type);
    if (it == values_.end()) {
      LOG(ERROR) << "value not found";
      return false;
    }
    return ReinterpretBytes(it->second, value);
  }

 private:
  // Decodes |contents| as pairs of ULong (the process's word).
  template <typename ULong>
  bool Read(const std::string& contents);

  std::map<uint64_t, uint64_t> values_;  // entry type → value
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_AUXILIARY_VECTOR_H_
