// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_WRENFOLD_INFO_H_
#define WRENFOLD_CLIENT_WRENFOLD_INFO_H_

#include <stddef.h>
#include <stdint.h>

#include "wrenfold_export.h"

namespace wrenfold {

class AnnotationList;
class SimpleAddressRangeBag;
class SimpleStringDictionary;

// A user minidump stream added with WrenfoldInfo::AddUserDataMinidumpStream(),
// as the handler reads it: the same layout for 32-bit and 64-bit processes.
struct UserDataMinidumpStreamHandle {
  uint64_t next;          // address of the next entry, 0 at the end
  uint64_t base_address;  // address of the stream's data
  uint64_t size;          // byte count of the stream's data
  uint32_t stream_type;   // minidump stream type
  uint32_t padding;       // 0
};
static_assert(sizeof(UserDataMinidumpStreamHandle) == 32,
              "the layout the handler reads");

// The in-process info structure: how the handler should treat this process's
// crash and where its annotations are. The handler finds it through an ELF
// note of the module that links this library, so each module has its own
// one, GetWrenfoldInfo(), initialized before any code runs. Its layout is the
// one the handler reads (checked against it when the library is built).
//
// Not thread-safe: an application fills it during start-up, or serializes
// its changes itself.
class WRENFOLD_EXPORT WrenfoldInfo {
 public:
  // An option that may be left unset. One byte in the structure.
  enum TriState : uint8_t {
    kUnset = 0,
    kEnabled = 1,
    kDisabled = 2,
  };

  // "WFld" as a big-endian multi-character constant, and the only version.
  static constexpr uint32_t kSignature = 0x57466C64;
  static constexpr uint32_t kVersion = 1;

  // The module's structure, the one its note points at.
  static WrenfoldInfo* GetWrenfoldInfo();

  // A structure with nothing set: signature, size and version, all options
  // unset, all pointers null.
  constexpr WrenfoldInfo()
      : signature_(kSignature),
        size_(sizeof(*this)),
        version_(kVersion),
        indirectly_referenced_memory_cap_(0),
        padding_0_(0),
        wrenfold_handler_behavior_(kUnset),
        system_crash_reporter_forwarding_(kUnset),
        gather_indirectly_referenced_memory_(kUnset),
        limit_stack_capture_to_sp_(kUnset),
        extra_memory_ranges_(nullptr),
        simple_annotations_(nullptr),
        user_data_minidump_stream_head_(nullptr),
        annotations_list_(nullptr) {}

  WrenfoldInfo(const WrenfoldInfo&) = delete;
  WrenfoldInfo& operator=(const WrenfoldInfo&) = delete;

  // The objects set here are not owned and must outlive the process's use
  // of them (in practice, the process).
  void set_extra_memory_ranges(SimpleAddressRangeBag* ranges) {
    extra_memory_ranges_ = ranges;
  }
  SimpleAddressRangeBag* extra_memory_ranges() const {
    return extra_memory_ranges_;
  }

  void set_simple_annotations(SimpleStringDictionary* annotations) {
    simple_annotations_ = annotations;
  }
  SimpleStringDictionary* simple_annotations() const {
    return simple_annotations_;
  }

  void set_annotations_list(AnnotationList* list) { annotations_list_ = list; }
  AnnotationList* annotations_list() const { return annotations_list_; }

  void set_wrenfold_handler_behavior(TriState behavior) {
    wrenfold_handler_behavior_ = behavior;
  }
  TriState wrenfold_handler_behavior() const {
    return wrenfold_handler_behavior_;
  }

  void set_system_crash_reporter_forwarding(TriState forwarding) {
    system_crash_reporter_forwarding_ = forwarding;
  }
  TriState system_crash_reporter_forwarding() const {
    return system_crash_reporter_forwarding_;
  }

  // |cap| is the byte budget for the memory gathered that way.
  void set_gather_indirectly_referenced_memory(TriState gather, uint32_t cap) {
    gather_indirectly_referenced_memory_ = gather;
    indirectly_referenced_memory_cap_ = cap;
  }
  TriState gather_indirectly_referenced_memory() const {
    return gather_indirectly_referenced_memory_;
  }
  uint32_t indirectly_referenced_memory_cap() const {
    return indirectly_referenced_memory_cap_;
  }

  void set_limit_stack_capture_to_sp(TriState limit) {
    limit_stack_capture_to_sp_ = limit;
  }
  TriState limit_stack_capture_to_sp() const {
    return limit_stack_capture_to_sp_;
  }

  // Asks for the |size| bytes at |data| (not copied; kept alive by the
  // caller) to be written as a minidump stream of |stream_type|. The entry
  // becomes the head of the list and is returned as the stream's handle.
  UserDataMinidumpStreamHandle* AddUserDataMinidumpStream(uint32_t stream_type,
                                                          const void* data,
                                                          size_t size);

  // Replaces the stream of |stream_to_update| (which must be in the list;
  // fatal otherwise) by a new entry in the same place, frees the old entry
  // and returns the new handle.
  UserDataMinidumpStreamHandle* UpdateUserDataMinidumpStream(
      UserDataMinidumpStreamHandle* stream_to_update,
      uint32_t stream_type,
      const void* data,
      size_t size);

  // The first stream entry, or null.
  UserDataMinidumpStreamHandle* user_data_minidump_stream_head() const {
    return user_data_minidump_stream_head_;
  }

 private:
  static void CheckLayout();

  uint32_t signature_;  // kSignature
  uint32_t size_;       // sizeof(*this)
  uint32_t version_;    // kVersion
  uint32_t indirectly_referenced_memory_cap_;
  uint32_t padding_0_;
  TriState wrenfold_handler_behavior_;
  TriState system_crash_reporter_forwarding_;
  TriState gather_indirectly_referenced_memory_;
  TriState limit_stack_capture_to_sp_;
  SimpleAddressRangeBag* extra_memory_ranges_;
  SimpleStringDictionary* simple_annotations_;
  UserDataMinidumpStreamHandle* user_data_minidump_stream_head_;
  AnnotationList* annotations_list_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_WRENFOLD_INFO_H_
