// Copyright 2026 The Wrenfold Authors
//
// The records of the product's extension info stream, as the minidump
// writer lays them out. They belong with the other records in
// minidump/minidump_format.h; until the writer's copy lands there, the reader
// declares them here under the same names.

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_EXTENSION_RECORDS_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_EXTENSION_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#include "minidump/minidump_format.h"
#include "util/misc/uuid.h"

namespace wrenfold {

#pragma pack(push, 4)

struct MinidumpWrenfoldInfo {
  static constexpr uint32_t kVersion = 1;
  uint32_t version;                                // kVersion
  UUID report_id;                                  // the report's ID
  UUID client_id;                                  // the database client's ID
  MINIDUMP_LOCATION_DESCRIPTOR simple_annotations;  // a dictionary, or 0
  MINIDUMP_LOCATION_DESCRIPTOR module_list;  // MinidumpModuleWrenfoldInfoList
  uint32_t reserved;                         // 0
  uint64_t address_mask;                     // pointer-authentication mask
};
static_assert(sizeof(MinidumpWrenfoldInfo) == 64);
static_assert(offsetof(MinidumpWrenfoldInfo, simple_annotations) == 36);
static_assert(offsetof(MinidumpWrenfoldInfo, reserved) == 52);
static_assert(offsetof(MinidumpWrenfoldInfo, address_mask) == 56);

struct MinidumpModuleWrenfoldInfoLink {
  uint32_t minidump_module_list_index;    // index in the module list stream
  MINIDUMP_LOCATION_DESCRIPTOR location;  // a MinidumpModuleWrenfoldInfo
};
static_assert(sizeof(MinidumpModuleWrenfoldInfoLink) == 12);

struct MinidumpModuleWrenfoldInfoList {
  uint32_t count;                              // number of links
  MinidumpModuleWrenfoldInfoLink modules[0];   // one per annotated module
};
static_assert(sizeof(MinidumpModuleWrenfoldInfoList) == 4);

struct MinidumpModuleWrenfoldInfo {
  static constexpr uint32_t kVersion = 1;
  uint32_t version;                                  // kVersion
  MINIDUMP_LOCATION_DESCRIPTOR list_annotations;     // a MinidumpRVAList
  MINIDUMP_LOCATION_DESCRIPTOR simple_annotations;   // a dictionary
  MINIDUMP_LOCATION_DESCRIPTOR annotation_objects;   // MinidumpAnnotationList
};
static_assert(sizeof(MinidumpModuleWrenfoldInfo) == 28);

struct MinidumpAnnotation {
  RVA name;           // a MinidumpUTF8String
  uint16_t type;      // the annotation's type
  uint16_t reserved;  // 0
  RVA value;          // a MinidumpByteArray, or 0 for an empty value
};
static_assert(sizeof(MinidumpAnnotation) == 12);

struct MinidumpAnnotationList {
  uint32_t count;                  // number of objects
  MinidumpAnnotation objects[0];   // the annotations, in order
};
static_assert(sizeof(MinidumpAnnotationList) == 4);

#pragma pack(pop)

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_EXTENSION_RECORDS_H_
