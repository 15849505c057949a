// Copyright 2026 The Wrenfold Authors
//
// A client's annotations as they lie in its memory: the simple string
// dictionary and the linked list of typed annotations. All little-endian.
// The client library's own objects (client/simple_string_dictionary.h,
// client/annotation.h, client/annotation_list.h) are checked against these
// at compile time.

#ifndef WRENFOLD_PROTOCOL_ANNOTATION_RECORDS_H_
#define WRENFOLD_PROTOCOL_ANNOTATION_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#include "protocol/traits.h"

namespace wrenfold {
namespace internal {

// A fixed table of NUL-terminated key/value strings. The same layout for
// 32-bit and 64-bit clients. An entry is in use when its key's first byte is
// not NUL.
struct SimpleStringDictionaryRecord {
  static constexpr size_t kNumEntries = 64;
  static constexpr size_t kKeySize = 256;    // including the NUL
  static constexpr size_t kValueSize = 256;  // including the NUL
  struct Entry {
    char key[kKeySize];      // NUL-terminated unless all 256 bytes are used
    char value[kValueSize];  // likewise
  };
  Entry entries[kNumEntries];
};
static_assert(sizeof(SimpleStringDictionaryRecord::Entry) == 512);
static_assert(sizeof(SimpleStringDictionaryRecord) == 32768);

// The longest annotation name, its NUL included.
constexpr size_t kAnnotationNameMaxLength = 256;

// The most value bytes of one annotation.
constexpr uint32_t kAnnotationValueMaxSize = 20480;

// The most annotations visited in one list, so that a cyclic or absurdly
// long list ends. Skipped (unset) annotations count too.
constexpr size_t kMaxNumberOfAnnotations = 400;

// Annotation::Type values.
constexpr uint16_t kAnnotationTypeInvalid = 0;
constexpr uint16_t kAnnotationTypeString = 1;
constexpr uint16_t kAnnotationTypeUserDefinedStart = 0x8000;

// One typed annotation; also the two sentinels of a list.
template <typename Traits>
struct AnnotationRecord {
  typename Traits::Pointer link_node;  // next annotation
  typename Traits::Pointer name;       // NUL-terminated name
  typename Traits::Pointer value;      // value bytes
  uint32_t size;                       // value byte count; 0 when not set
  uint16_t type;                       // an Annotation::Type
  uint8_t concurrent_access_guard_mode;  // 0 unguarded, 1 scoped spin guard
  uint8_t spin_guard_state;              // lock flag of the spin guard
};
static_assert(sizeof(AnnotationRecord<Traits64>) == 32);
static_assert(sizeof(AnnotationRecord<Traits32>) == 20);
static_assert(offsetof(AnnotationRecord<Traits64>, size) == 24);
static_assert(offsetof(AnnotationRecord<Traits64>, type) == 28);
static_assert(offsetof(AnnotationRecord<Traits64>, spin_guard_state) == 31);
static_assert(offsetof(AnnotationRecord<Traits32>, size) == 12);
static_assert(offsetof(AnnotationRecord<Traits32>, type) == 16);
static_assert(offsetof(AnnotationRecord<Traits32>, spin_guard_state) == 19);

// The list: real annotations run from head.link_node to the tail sentinel,
// whose address is tail_pointer.
template <typename Traits>
struct AnnotationListRecord {
  typename Traits::Pointer tail_pointer;  // address of |tail| below
  AnnotationRecord<Traits> head;          // sentinel before the first
  AnnotationRecord<Traits> tail;          // sentinel after the last
};
static_assert(sizeof(AnnotationListRecord<Traits64>) == 72);
static_assert(sizeof(AnnotationListRecord<Traits32>) == 44);
static_assert(offsetof(AnnotationListRecord<Traits64>, head) == 8);
static_assert(offsetof(AnnotationListRecord<Traits64>, tail) == 40);
static_assert(offsetof(AnnotationListRecord<Traits32>, head) == 4);
static_assert(offsetof(AnnotationListRecord<Traits32>, tail) == 24);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_ANNOTATION_RECORDS_H_
