// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_ANNOTATION_H_
#define WRENFOLD_CLIENT_ANNOTATION_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string_view>

#include "wrenfold_export.h"

namespace wrenfold {

class AnnotationList;

// A named, typed value that an application keeps in its own memory for the
// handler to read after a crash. The annotation does not own its value: it
// points at bytes the application keeps alive (StringAnnotation below keeps
// them inside itself). Annotations are usually objects of static storage
// duration; they join the process's AnnotationList the first time they are
// set, and stay in it for the life of the process.
//
// The layout is the one the handler reads; the library checks at compile
// time that the two agree.
class WRENFOLD_EXPORT Annotation {
 public:
  // The most bytes of a name, its NUL included, and of a value.
  static constexpr size_t kNameMaxLength = 256;
  static constexpr uint32_t kValueMaxSize = 20480;

  // What the value bytes mean to whoever reads the report.
  enum class Type : uint16_t {
    kInvalid = 0,
    kString = 1,  // UTF-8, without a NUL
    kUserDefinedStart = 0x8000,
  };

  // Whether readers in the process must hold a lock to read the value. This
  // library's annotations are unguarded; the field is part of the layout.
  enum class ConcurrentAccessGuardMode : uint8_t {
    kUnguarded = 0,
    kScopedSpinGuard = 1,
  };

  // The application's own type number |value|, counted from
  // kUserDefinedStart.
  static constexpr Type UserDefinedType(uint16_t value) {
    return static_cast<Type>(
        static_cast<uint16_t>(Type::kUserDefinedStart) + value);
  }

  // |name| (at most kNameMaxLength bytes with its NUL) and the value bytes
  // at |value| must live as long as the annotation. The annotation starts
  // unset.
  constexpr Annotation(Type type, const char name[], void* value)
      : link_node_(nullptr),
        name_(name),
        value_(value),
        size_(0),
        type_(type),
        concurrent_access_guard_mode_(ConcurrentAccessGuardMode::kUnguarded),
        spin_guard_state_(0) {}

  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;

  // Sets the number of value bytes (cut to kValueMaxSize) and, the first
  // time, adds the annotation to the process's AnnotationList if one has
  // been registered. A size of 0 marks the annotation as unset.
  void SetSize(uint32_t size);

  // Marks the annotation as unset; it stays in the list.
  void Clear() { SetSize(0); }

  bool is_set() const { return size_ != 0; }
  Type type() const { return type_; }
  uint32_t size() const { return size_; }
  const char* name() const { return name_; }
  const void* value() const { return value_; }

 protected:
  friend class AnnotationList;

  // The next annotation of the list; null while not in a list.
  Annotation* link_node() const { return link_node_.load(); }

 private:
  // Checks, where private members can be named, that this class lies in
  // memory as the handler reads it.
  static void CheckLayout();

  std::atomic<Annotation*> link_node_;  // next annotation, null if unlisted
  const char* const name_;              // NUL-terminated
  void* const value_;                   // the value bytes
  uint32_t size_;                       // value byte count; 0 when unset
  const Type type_;
  const ConcurrentAccessGuardMode concurrent_access_guard_mode_;
  uint8_t spin_guard_state_;  // lock flag of a guarded annotation
};

// A string annotation that holds up to MaxSize bytes of its value itself.
template <uint32_t MaxSize>
class StringAnnotation : public Annotation {
 public:
  static_assert(MaxSize > 0 && MaxSize <= kValueMaxSize);

  constexpr explicit StringAnnotation(const char name[])
      : Annotation(Type::kString, name, value_), value_() {}

  // Stores |value|, cut to MaxSize bytes. An empty value unsets the
  // annotation.
  void Set(std::string_view value) {
    const uint32_t size =
        value.size() < MaxSize ? static_cast<uint32_t>(value.size()) : MaxSize;
    for (uint32_t i = 0; i < size; ++i) {
      value_[i] = value[i];
    }
    SetSize(size);
  }

  // The stored value.
  std::string_view value() const { return std::string_view(value_, size()); }

 private:
  char value_[MaxSize];
};

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_ANNOTATION_H_
