// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_IN_PROCESS_INFO_IMAGE_ANNOTATION_READER_H_
#define WRENFOLD_SNAPSHOT_IN_PROCESS_INFO_IMAGE_ANNOTATION_READER_H_

#include <map>
#include <string>
#include <vector>

#include "snapshot/annotation_snapshot.h"
#include "protocol/address_types.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

// Reads the annotations a module's info structure points to, following the
// client's pointers through one memory range in the client's width. The
// client's memory is outside input: the dictionary has a fixed size, names
// and values are read with fixed limits, and the list walk visits at most
// internal::kMaxNumberOfAnnotations nodes.
class ImageAnnotationReader {
 public:
  // |memory| must outlive this object.
  explicit ImageAnnotationReader(const ProcessMemoryRange* memory);
  ImageAnnotationReader(const ImageAnnotationReader&) = delete;
  ImageAnnotationReader& operator=(const ImageAnnotationReader&) = delete;
  ~ImageAnnotationReader();

  // Adds the in-use entries of the simple string dictionary at |address| to
  // |annotations|. A key already present keeps its first value (a warning is
  // logged). False only when the dictionary cannot be read.
  bool SimpleMap(VMAddress address,
                 std::map<std::string, std::string>* annotations) const;

  // Appends the set annotations of the list at |address| to |annotations|,
  // in list order. Annotations whose name or value cannot be read are
  // skipped with a warning. False when the list or one of its nodes cannot
  // be read; what was collected before stays.
  bool AnnotationsList(VMAddress address,
                       std::vector<AnnotationSnapshot>* annotations) const;

 private:
  template <typename Traits>
  bool ReadAnnotationList(VMAddress address,
                          std::vector<AnnotationSnapshot>* annotations) const;

  const ProcessMemoryRange* memory_;  // weak
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_IN_PROCESS_INFO_IMAGE_ANNOTATION_READER_H_
