// Copyright 2026 The Wrenfold Authors

#include "client/annotation.h"

#include <stddef.h>

#include <algorithm>

#include "client/annotation_list.h"
#include "protocol/annotation_records.h"
#include "protocol/traits.h"

namespace wrenfold {

// static
void Annotation::CheckLayout() {
  // The public header states the values the handler reads on its own.
  static_assert(kNameMaxLength == internal::kAnnotationNameMaxLength);
  // The handler takes these limits and type numbers from its own protocol definitions, so each
  // public constant must equal its internal counterpart; any mismatch stops the build.
  static_assert(kValueMaxSize == internal::kAnnotationValueMaxSize);
  static_assert(static_cast<uint16_t>(Type::kInvalid) ==
                internal::kAnnotationTypeInvalid);
  static_assert(static_cast<uint16_t>(Type::kString) ==
                internal::kAnnotationTypeString);
  static_assert(static_cast<uint16_t>(Type::kUserDefinedStart) ==
                internal::kAnnotationTypeUserDefinedStart);

  using Record = internal::AnnotationRecord<internal::TraitsNative>;
  // The handler reads link_node_ as a plain pointer, which only works while the atomic wrapper
  // adds no bytes.
  static_assert(sizeof(std::atomic<Annotation*>) == sizeof(void*));
  // The size and every field offset must match the record the handler reads, including the guard
  // fields that this library leaves at their defaults.
  static_assert(sizeof(Annotation) == sizeof(Record));
  static_assert(offsetof(Annotation, name_) == offsetof(Record, name));
  static_assert(offsetof(Annotation, value_) == offsetof(Record, value));
  static_assert(offsetof(Annotation, size_) == offsetof(Record, size));
  static_assert(offsetof(Annotation, type_) == offsetof(Record, type));
  static_assert(offsetof(Annotation, concurrent_access_guard_mode_) ==
                offsetof(Record, concurrent_access_guard_mode));
  static_assert(offsetof(Annotation, spin_guard_state_) ==
                offsetof(Record, spin_guard_state));
}

void Annotation::SetSize(uint32_t size) {
  // Sizes above the limit are cut: 20490 bytes requested becomes 20480.
  size_ = std::min(size, kValueMaxSize);
  // Add claims the node by compare-exchange from null, so two racing first calls still link it
  // only once. After linking, link_node_ is never null again, so later calls, Clear included, skip
  // this.
  if (!link_node_.load()) {
    // With no list registered yet, the annotation stays unlisted and tries again on its next
    // SetSize.
    if (AnnotationList* list = AnnotationList::Get()) {
      list->Add(this);
    }
  }
}

}  // namespace wrenfold
