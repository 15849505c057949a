// Copyright 2026 The Wrenfold Authors

#include "snapshot/in_process_info/image_annotation_reader.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "base/logging.h"
#include "protocol/annotation_records.h"
#include "protocol/traits.h"

namespace wrenfold {

namespace {

// The bytes of |field| up to its first NUL, or all of them.
template <size_t N>
std::string FixedString(const char (&field)[N]) {
  // strnlen stops at N, so a field filled to the end with no NUL yields all N bytes instead of
  // reading past the array.
  return std::string(field, strnlen(field, N));
}

}  // namespace

ImageAnnotationReader::ImageAnnotationReader(const ProcessMemoryRange* memory)
    : memory_(memory) {}

ImageAnnotationReader::~ImageAnnotationReader() = default;

bool ImageAnnotationReader::SimpleMap(
    VMAddress address,
    std::map<std::string, std::string>* annotations) const {
  // 32 KiB: too large for the stack of the thread that serves crashes.
  auto dictionary = std::make_unique<internal::SimpleStringDictionaryRecord>();
  if (!memory_->Read(address, sizeof(*dictionary), dictionary.get())) {
    return false;
  }

  for (const auto& entry : dictionary->entries) {
    std::string key = FixedString(entry.key);
    // An empty key marks a free entry, so its value is dropped even when it holds text.
    if (key.empty()) {
      continue;
    }
    std::string value = FixedString(entry.value);
    // emplace never overwrites, so the first value for a key wins. The key is moved, but the value
    // is copied because the warning below still prints it.
    auto [it, inserted] = annotations->emplace(std::move(key), value);
    if (!inserted) {
      LOG(WARNING) << "duplicate simple annotation " << it->first << " "
                   << value;
    }
  }
  return true;
}

bool ImageAnnotationReader::AnnotationsList(
    VMAddress address,
    std::vector<AnnotationSnapshot>* annotations) const {
  // The record layouts depend on the client's pointer width, so the range's width picks 32-bit or
  // 64-bit pointers.
  return memory_->Is64Bit()
             ? ReadAnnotationList<internal::Traits64>(address, annotations)
             : ReadAnnotationList<internal::Traits32>(address, annotations);
}

template <typename Traits>
bool ImageAnnotationReader::ReadAnnotationList(
    VMAddress address,
    std::vector<AnnotationSnapshot>* annotations) const {
  internal::AnnotationListRecord<Traits> list;
  if (!memory_->Read(address, sizeof(list), &list)) {
    LOG(ERROR) << "could not read annotation list";
    return false;
  }

  // Bounded by kMaxNumberOfAnnotations: a list whose nodes form a cycle that
  // misses the tail, or that is simply too long, ends there.
  VMAddress node = list.head.link_node;
  size_t index = 0;
  // The tail pointer holds the address of the list's own tail record, so reaching it ends the walk
  // without reading the tail as an annotation. Every visited node counts towards the bound, so a
  // cycle of unset nodes also stops.
  for (; node != list.tail_pointer && index < internal::kMaxNumberOfAnnotations;
       ++index) {
    internal::AnnotationRecord<Traits> annotation;
    if (!memory_->Read(node, sizeof(annotation), &annotation)) {
      LOG(ERROR) << "could not read annotation at index " << index;
      return false;
    }
    // The next link is taken before the checks below, so every skip by continue still moves the
    // walk forward.
    node = annotation.link_node;

    // Size 0 means the annotation is unset. It is skipped without a log line and without reading
    // its name or value.
    if (annotation.size == 0) {
      continue;
    }

    AnnotationSnapshot snapshot;
    snapshot.type = annotation.type;
    if (!memory_->ReadCStringSizeLimited(annotation.name,
                                         internal::kAnnotationNameMaxLength,
                                         &snapshot.name)) {
      LOG(WARNING) << "could not read annotation name at index " << index;
      continue;
    }

    // A longer value is cut to its first kAnnotationValueMaxSize bytes.
    snapshot.value.resize(
        std::min(annotation.size, internal::kAnnotationValueMaxSize));
    if (!memory_->Read(
            annotation.value, snapshot.value.size(), snapshot.value.data())) {
      LOG(WARNING) << "could not read annotation value at index " << index;
      continue;
    }

    annotations->push_back(std::move(snapshot));
  }

  // The node can differ from the tail here only when the bound ended the loop. This is logged, but
  // the annotations already read are kept and the call still returns true.
  if (node != list.tail_pointer) {
    LOG(WARNING) << "annotation list not ended after " << index
                 << " annotations";
  }
  return true;
}

}  // namespace wrenfold
