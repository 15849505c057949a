// Copyright 2026 The Wrenfold Authors

#include "client/wrenfold_info.h"

#include <stddef.h>

#include "base/logging.h"
#include "client/simple_address_range_bag.h"
#include "protocol/traits.h"
#include "protocol/tri_state.h"
#include "protocol/wrenfold_info_records.h"

namespace wrenfold {

namespace {

// The module's structure. Constant-initialized, so it is valid before any
// code of the process runs. Its symbol name is fixed so that the note below
// can refer to it; the symbol is local, so every module that links this
// library has its own structure and its own note pointing at it.
[[gnu::used]] WrenfoldInfo g_wrenfold_info __asm__("wrenfold_g_wrenfold_info");

}  // namespace

// The note by which the handler finds g_wrenfold_info: name "Wrenfold", type
// "INFO", and as descriptor the distance from the descriptor to the
// structure, pointer-sized. A distance rather than an address needs no
// relocation at load time and stays right wherever the module is loaded.
static_assert(internal::kWrenfoldInfoNoteType == 0x4F464E49);
static_assert(sizeof(internal::kWrenfoldInfoNoteName) == 9);
__asm__(
    ".pushsection .note.wrenfold.info,\"a\",@note\n"
    ".balign 4\n"
    ".long 9\n"  // n_namesz: "Wrenfold" and its NUL
#if defined(__LP64__)
    ".long 8\n"  // n_descsz
#else
    ".long 4\n"
#endif
    ".long 0x4F464E49\n"  // n_type
    ".asciz \"Wrenfold\"\n"
    ".balign 4\n"
    "wrenfold_info_note_desc:\n"
#if defined(__LP64__)
    ".quad wrenfold_g_wrenfold_info - wrenfold_info_note_desc\n"
#else
    ".long wrenfold_g_wrenfold_info - wrenfold_info_note_desc\n"
#endif
    ".balign 4\n"
    ".popsection\n");

// static
void WrenfoldInfo::CheckLayout() {
  // The public header states the values the handler reads on its own.
  static_assert(kSignature == internal::kWrenfoldInfoSignature);
  static_assert(kVersion == internal::kWrenfoldInfoVersion);
  static_assert(sizeof(TriState) == sizeof(::wrenfold::TriState));
  static_assert(kUnset == static_cast<int>(::wrenfold::kUnset));
  static_assert(kEnabled == static_cast<int>(::wrenfold::kEnabled));
  static_assert(kDisabled == static_cast<int>(::wrenfold::kDisabled));

  using StreamRecord = internal::UserDataMinidumpStreamListEntry;
  static_assert(sizeof(UserDataMinidumpStreamHandle) == sizeof(StreamRecord));
  static_assert(offsetof(UserDataMinidumpStreamHandle, base_address) ==
                offsetof(StreamRecord, base_address));
  static_assert(offsetof(UserDataMinidumpStreamHandle, size) ==
                offsetof(StreamRecord, size));
  static_assert(offsetof(UserDataMinidumpStreamHandle, stream_type) ==
                offsetof(StreamRecord, stream_type));

  using RangeRecord = internal::SimpleAddressRangeBagRecord;
  static_assert(SimpleAddressRangeBag::kNumEntries == RangeRecord::kNumEntries);
  static_assert(sizeof(SimpleAddressRangeBag) == sizeof(RangeRecord));
  static_assert(sizeof(SimpleAddressRangeBag::Entry) ==
                sizeof(RangeRecord::Entry));

  using Record = internal::WrenfoldInfoRecord<internal::TraitsNative>;
  static_assert(sizeof(WrenfoldInfo) == sizeof(Record));
  static_assert(offsetof(WrenfoldInfo, indirectly_referenced_memory_cap_) ==
                offsetof(Record, indirectly_referenced_memory_cap));
  static_assert(offsetof(WrenfoldInfo, wrenfold_handler_behavior_) ==
                offsetof(Record, wrenfold_handler_behavior));
  static_assert(offsetof(WrenfoldInfo, limit_stack_capture_to_sp_) ==
                offsetof(Record, limit_stack_capture_to_sp));
  static_assert(offsetof(WrenfoldInfo, extra_memory_ranges_) ==
                offsetof(Record, extra_memory_ranges));
  static_assert(offsetof(WrenfoldInfo, simple_annotations_) ==
                offsetof(Record, simple_annotations));
  static_assert(offsetof(WrenfoldInfo, user_data_minidump_stream_head_) ==
                offsetof(Record, user_data_minidump_stream_head));
  static_assert(offsetof(WrenfoldInfo, annotations_list_) ==
                offsetof(Record, annotations_list));
}

// static
WrenfoldInfo* WrenfoldInfo::GetWrenfoldInfo() {
  return &g_wrenfold_info;
}

UserDataMinidumpStreamHandle* WrenfoldInfo::AddUserDataMinidumpStream(
    uint32_t stream_type,
    const void* data,
    size_t size) {
  auto* entry = new UserDataMinidumpStreamHandle();
  entry->next = reinterpret_cast<uintptr_t>(user_data_minidump_stream_head_);
  entry->base_address = reinterpret_cast<uintptr_t>(data);
  entry->size = size;
  entry->stream_type = stream_type;
  user_data_minidump_stream_head_ = entry;
  return entry;
}

UserDataMinidumpStreamHandle* WrenfoldInfo::UpdateUserDataMinidumpStream(
    UserDataMinidumpStreamHandle* stream_to_update,
    uint32_t stream_type,
    const void* data,
    size_t size) {
  // Find the link that points at the entry: the head, or a predecessor's
  // next.
  UserDataMinidumpStreamHandle* current = user_data_minidump_stream_head_;
  UserDataMinidumpStreamHandle* previous = nullptr;
  while (current && current != stream_to_update) {
    previous = current;
    current = reinterpret_cast<UserDataMinidumpStreamHandle*>(
        static_cast<uintptr_t>(current->next));
  }
  CHECK(current) << "Tried to update a UserDataMinidumpStream that doesn't "
                    "exist";

  auto* entry = new UserDataMinidumpStreamHandle();
  entry->next = current->next;
  entry->base_address = reinterpret_cast<uintptr_t>(data);
  entry->size = size;
  entry->stream_type = stream_type;
  if (previous) {
    previous->next = reinterpret_cast<uintptr_t>(entry);
  } else {
    user_data_minidump_stream_head_ = entry;
  }
  delete current;
  return entry;
}

}  // namespace wrenfold
