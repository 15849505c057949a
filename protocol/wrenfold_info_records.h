// Copyright 2026 The Wrenfold Authors
//
// The in-process info structure and the records it points to, as they lie in
// a client's memory. All little-endian. The client library's own objects
// (client/wrenfold_info.h) are checked against these at compile time.

#ifndef WRENFOLD_PROTOCOL_WRENFOLD_INFO_RECORDS_H_
#define WRENFOLD_PROTOCOL_WRENFOLD_INFO_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#include "protocol/traits.h"

namespace wrenfold {
namespace internal {

// The ELF note by which a module points at its info structure: name
// "Wrenfold", this type, and a pointer-sized signed distance from the
// descriptor's own address to the structure.
constexpr char kWrenfoldInfoNoteName[] = "Wrenfold";
constexpr uint32_t kWrenfoldInfoNoteType = 0x4F464E49;  // "INFO", little-endian

// The most note bytes (padded name plus padded descriptor) read when looking
// for the note. The real note has 12 + 8.
constexpr size_t kWrenfoldInfoNoteSizeLimit = 256;

// 'WFld' as a big-endian multi-character constant; bytes 64 6C 46 57.
constexpr uint32_t kWrenfoldInfoSignature = 0x57466C64;

// The only version there is.
constexpr uint32_t kWrenfoldInfoVersion = 1;

// WrenfoldInfo, version 1.
template <typename Traits>
struct WrenfoldInfoRecord {
  uint32_t signature;  // kWrenfoldInfoSignature
  uint32_t size;       // sizeof this record as the client built it
  uint32_t version;    // kWrenfoldInfoVersion
  uint32_t indirectly_referenced_memory_cap;  // byte budget for that option
  uint32_t padding_0;                         // 0
  uint8_t wrenfold_handler_behavior;          // TriState
  uint8_t system_crash_reporter_forwarding;   // TriState
  uint8_t gather_indirectly_referenced_memory;  // TriState
  uint8_t limit_stack_capture_to_sp;            // TriState
  typename Traits::Pointer extra_memory_ranges;  // SimpleAddressRangeBag or 0
  typename Traits::Pointer simple_annotations;   // SimpleStringDictionary or 0
  typename Traits::Pointer user_data_minidump_stream_head;  // first entry or 0
  typename Traits::Pointer annotations_list;     // AnnotationList or 0
};
static_assert(sizeof(WrenfoldInfoRecord<Traits64>) == 56);
static_assert(sizeof(WrenfoldInfoRecord<Traits32>) == 40);
static_assert(offsetof(WrenfoldInfoRecord<Traits64>, wrenfold_handler_behavior) ==
              20);
static_assert(offsetof(WrenfoldInfoRecord<Traits64>, extra_memory_ranges) == 24);
static_assert(offsetof(WrenfoldInfoRecord<Traits64>, annotations_list) == 48);
static_assert(offsetof(WrenfoldInfoRecord<Traits32>, extra_memory_ranges) == 24);
static_assert(offsetof(WrenfoldInfoRecord<Traits32>, simple_annotations) == 28);
static_assert(offsetof(WrenfoldInfoRecord<Traits32>,
                       user_data_minidump_stream_head) == 32);
static_assert(offsetof(WrenfoldInfoRecord<Traits32>, annotations_list) == 36);

// One user minidump stream the client asks for. The same layout for 32-bit
// and 64-bit clients.
struct UserDataMinidumpStreamListEntry {
  uint64_t next;          // address of the next entry, 0 at the end
  uint64_t base_address;  // address of the stream's data
  uint64_t size;          // byte count of the stream's data
  uint32_t stream_type;   // minidump stream type
  uint32_t padding;       // 0
};
static_assert(sizeof(UserDataMinidumpStreamListEntry) == 32);
static_assert(offsetof(UserDataMinidumpStreamListEntry, stream_type) == 24);

// Extra memory the client asks to be captured. The same layout for 32-bit
// and 64-bit clients. The handler does not read it.
struct SimpleAddressRangeBagRecord {
  static constexpr size_t kNumEntries = 64;
  struct Entry {
    uint64_t base;  // first address of the range
    uint64_t size;  // byte count; 0 for a free entry
  };
  Entry entries[kNumEntries];
};
static_assert(sizeof(SimpleAddressRangeBagRecord) == 1024);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_PROTOCOL_WRENFOLD_INFO_RECORDS_H_
