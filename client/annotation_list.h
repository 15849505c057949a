// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_ANNOTATION_LIST_H_
#define WRENFOLD_CLIENT_ANNOTATION_LIST_H_

#include <iterator>

#include "annotation.h"
#include "wrenfold_export.h"

namespace wrenfold {

// The list of a process's annotations, reachable from its in-process info
// structure. Annotations are only ever added, at the front, with an atomic
// exchange, so a reader in another process that stopped this one mid-way
// still finds a well-formed list.
//
// The layout is the one the handler reads: the address of the tail sentinel,
// then the head and tail sentinels.
class WRENFOLD_EXPORT AnnotationList {
 public:
  // An empty list: the head sentinel links straight to the tail sentinel.
  AnnotationList();
  AnnotationList(const AnnotationList&) = delete;
  AnnotationList& operator=(const AnnotationList&) = delete;
  ~AnnotationList();

  // The list of the process's in-process info structure, or null when none
  // has been registered.
  static AnnotationList* Get();

  // Makes sure the process's info structure has a list (created once, never
  // freed) and returns it. An annotation joins the list on its first
  // SetSize() after this; one set only before is not in it.
  static AnnotationList* Register();

  // Adds |annotation| at the front, unless it is already in a list. Safe
  // against concurrent calls.
  void Add(Annotation* annotation);

  // Iterates over the annotations of the list, newest first, set or not.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Annotation*;
    using difference_type = ptrdiff_t;
    using pointer = Annotation**;
    using reference = Annotation*;

    Annotation* operator*() const { return current_; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const {
      return current_ == other.current_;
    }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    friend class AnnotationList;
    explicit Iterator(Annotation* current) : current_(current) {}

    Annotation* current_;
  };

  Iterator begin();
  Iterator end();

 private:
  static void CheckLayout();

  [[maybe_unused]] Annotation* const tail_pointer_;  // &tail_, for readers of the raw layout
  Annotation head_;                 // sentinel; head_.link_node is the first
  Annotation tail_;                 // sentinel after the last
};

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_ANNOTATION_LIST_H_
