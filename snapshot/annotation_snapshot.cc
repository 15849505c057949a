// Copyright 2026 The Wrenfold Authors

#include "snapshot/annotation_snapshot.h"

namespace wrenfold {

// Type 0 is the invalid annotation type, and name and value start empty.
AnnotationSnapshot::AnnotationSnapshot() : name(), type(0), value() {}

AnnotationSnapshot::AnnotationSnapshot(const std::string& name,
                                       uint16_t type,
                                       const std::vector<uint8_t>& value)
    : name(name), type(type), value(value) {}

bool AnnotationSnapshot::operator==(const AnnotationSnapshot& other) const {
  // All three fields must match, with value compared byte by byte, so two annotations with the
  // same name but different types are unequal.
  return name == other.name && type == other.type && value == other.value;
}

}  // namespace wrenfold
