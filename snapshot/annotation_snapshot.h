// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_ANNOTATION_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_ANNOTATION_SNAPSHOT_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace wrenfold {

// One typed annotation of a module, as read from the module's annotation
// list. |type| is an Annotation::Type value: 0 invalid, 1 string, 0x8000
// and above for the application's own types.
struct AnnotationSnapshot {
  AnnotationSnapshot();
  AnnotationSnapshot(const std::string& name,
                     uint16_t type,
                     const std::vector<uint8_t>& value);

  bool operator==(const AnnotationSnapshot& other) const;
  bool operator!=(const AnnotationSnapshot& other) const {
    return !(*this == other);
  }

  std::string name;            // the annotation's name
  uint16_t type;               // its Annotation::Type
  std::vector<uint8_t> value;  // its raw value bytes
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_ANNOTATION_SNAPSHOT_H_
