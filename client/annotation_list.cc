// Copyright 2026 The Wrenfold Authors

#include "client/annotation_list.h"

#include <stddef.h>

#include "client/wrenfold_info.h"
#include "protocol/annotation_records.h"
#include "protocol/traits.h"

namespace wrenfold {

// static
void AnnotationList::CheckLayout() {
  using Record = internal::AnnotationListRecord<internal::TraitsNative>;
  static_assert(sizeof(AnnotationList) == sizeof(Record));
  static_assert(offsetof(AnnotationList, head_) == offsetof(Record, head));
  static_assert(offsetof(AnnotationList, tail_) == offsetof(Record, tail));
}

AnnotationList::AnnotationList()
    : tail_pointer_(&tail_),
      head_(Annotation::Type::kInvalid, nullptr, nullptr),
      tail_(Annotation::Type::kInvalid, nullptr, nullptr) {
  head_.link_node_.store(&tail_);
}

AnnotationList::~AnnotationList() = default;

// static
AnnotationList* AnnotationList::Get() {
  return WrenfoldInfo::GetWrenfoldInfo()->annotations_list();
}

// static
AnnotationList* AnnotationList::Register() {
  if (AnnotationList* list = Get()) {
    return list;
  }
  // Once per process, even when threads race here.
  static AnnotationList* const list = [] {
    AnnotationList* created = new AnnotationList();
    WrenfoldInfo::GetWrenfoldInfo()->set_annotations_list(created);
    return created;
  }();
  return list;
}

void AnnotationList::Add(Annotation* annotation) {
  // Claim the annotation first, so that two threads setting it for the first
  // time cannot both link it (which would make a cycle). Until it is
  // published below, its link points at the tail: never null again.
  Annotation* unlinked = nullptr;
  if (!annotation->link_node_.compare_exchange_strong(unlinked, &tail_)) {
    return;
  }
  Annotation* first = head_.link_node_.load();
  do {
    annotation->link_node_.store(first);
  } while (!head_.link_node_.compare_exchange_weak(first, annotation));
}

AnnotationList::Iterator& AnnotationList::Iterator::operator++() {
  current_ = current_->link_node();
  return *this;
}

AnnotationList::Iterator AnnotationList::begin() {
  return Iterator(head_.link_node());
}

AnnotationList::Iterator AnnotationList::end() {
  return Iterator(&tail_);
}

}  // namespace wrenfold
