// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_ANNOTATION_READER_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_ANNOTATION_READER_H_

#include <map>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "snapshot/annotation_snapshot.h"
#include "snapshot/minidump/minidump_file_view.h"

namespace wrenfold {
namespace internal {

// Readers of the annotation containers of the extension info stream. Each
// takes the location descriptor that refers to its container; an Rva of 0
// means the container is absent and reads as empty. The container's
// DataSize must be exactly its header plus |count| entries; every string it
// refers to must lie in the file. On failure the output is left unchanged
// and one error line has been logged.

// A MinidumpSimpleStringDictionary. A key that occurs twice fails.
bool ReadMinidumpSimpleStringDictionary(
    MinidumpFileView* view,
    const MINIDUMP_LOCATION_DESCRIPTOR& location,
    std::map<std::string, std::string>* dictionary);

// A MinidumpRVAList of MinidumpUTF8Strings.
bool ReadMinidumpStringList(MinidumpFileView* view,
                            const MINIDUMP_LOCATION_DESCRIPTOR& location,
                            std::vector<std::string>* list);

// A MinidumpAnnotationList. A value RVA of 0 is an empty value.
bool ReadMinidumpAnnotationList(MinidumpFileView* view,
                                const MINIDUMP_LOCATION_DESCRIPTOR& location,
                                std::vector<AnnotationSnapshot>* list);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_ANNOTATION_READER_H_
