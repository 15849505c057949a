// Copyright 2026 The Wrenfold Authors

#include "util/linux/auxiliary_vector.h"

#include <elf.h>
#include <stdio.h>
#include <string.h>

namespace wrenfold {

AuxiliaryVector::AuxiliaryVector() : values_() {}

AuxiliaryVector::~AuxiliaryVector() = default;

bool AuxiliaryVector::Initialize(PtraceConnection* connection) {
  char path[32];
  snprintf(path, sizeof(path), "/proc/%d/auxv", connection->GetProcessID());
  std::string contents;
  if (!connection->ReadFileContents(base::FilePath(path), &contents))
    return false;
  return connection->Is64Bit() ? Read<uint64_t>(contents)
                               : Read<uint32_t>(contents);
}

template <typename ULong>
bool AuxiliaryVector::Read(const std::string& contents) {
  // The file is bounded by the kernel's own vector; each pass consumes one
  // whole pair, so the loop ends with the data.
  size_t position = 0;
  while (contents.size() - position >= 2 * sizeof(ULong)) {
    ULong type;
    ULong value;
    memcpy(&type, contents.data() + position, sizeof(type));
    memcpy(&value, contents.data() + position + sizeof(type), sizeof(value));
    position += 2 * sizeof(ULong);

    if (type == AT_NULL && value == 0)
      return true;
    if (type == AT_IGNORE)
      continue;
    if (!values_.emplace(type, value).second) {
      values_[type] = value;
      LOG(ERROR) << "duplicate auxv entry";
      return false;
    }
  }
  LOG(ERROR) << "format error";
  return false;
}

}  // namespace wrenfold
