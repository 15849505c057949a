// Copyright 2026 The Wrenfold Authors

#include "snapshot/sanitized/module_snapshot_sanitized.h"

#include "base/strings/pattern.h"

namespace wrenfold {
namespace internal {

ModuleSnapshotSanitized::ModuleSnapshotSanitized(
    const ModuleSnapshot* snapshot,
    const std::vector<std::string>* allowed_annotations)
    : snapshot_(snapshot), allowed_annotations_(allowed_annotations) {}

ModuleSnapshotSanitized::~ModuleSnapshotSanitized() = default;

// A name passes as soon as any one pattern matches it. An empty pattern list matches nothing, so
// every named annotation is then dropped. This runs once per annotation on each call, and the
// pattern list is read through the stored pointer every time.
bool ModuleSnapshotSanitized::Allowed(const std::string& name) const {
  for (const std::string& pattern : *allowed_annotations_) {
    if (base::MatchPattern(name, pattern))
      return true;
  }
  return false;
}

// Identity, layout, version and debug-file data pass through unchanged, since they name the module
// rather than carry client data.
std::string ModuleSnapshotSanitized::Name() const {
  return snapshot_->Name();
}

uint64_t ModuleSnapshotSanitized::Address() const {
  return snapshot_->Address();
}

uint64_t ModuleSnapshotSanitized::Size() const {
  return snapshot_->Size();
}

time_t ModuleSnapshotSanitized::Timestamp() const {
  return snapshot_->Timestamp();
}

void ModuleSnapshotSanitized::FileVersion(uint16_t* version_0,
                                          uint16_t* version_1,
                                          uint16_t* version_2,
                                          uint16_t* version_3) const {
  snapshot_->FileVersion(version_0, version_1, version_2, version_3);
}

void ModuleSnapshotSanitized::SourceVersion(uint16_t* version_0,
                                            uint16_t* version_1,
                                            uint16_t* version_2,
                                            uint16_t* version_3) const {
  snapshot_->SourceVersion(version_0, version_1, version_2, version_3);
}

ModuleSnapshot::ModuleType ModuleSnapshotSanitized::GetModuleType() const {
  return snapshot_->GetModuleType();
}

void ModuleSnapshotSanitized::UUIDAndAge(UUID* uuid, uint32_t* age) const {
  snapshot_->UUIDAndAge(uuid, age);
}

std::string ModuleSnapshotSanitized::DebugFileName() const {
  return snapshot_->DebugFileName();
}

std::vector<uint8_t> ModuleSnapshotSanitized::BuildID() const {
  return snapshot_->BuildID();
}

// Always empty: plain string annotations have no name to test against the patterns.
std::vector<std::string> ModuleSnapshotSanitized::AnnotationsVector() const {
  return {};
}

// Works on a copy of the wrapped map, so the wrapped module keeps all its entries. Entries whose
// key matches no pattern are erased. For example, with the single pattern "a*", the keys "ab" and
// "b" leave only "ab".
std::map<std::string, std::string>
ModuleSnapshotSanitized::AnnotationsSimpleMap() const {
  std::map<std::string, std::string> annotations =
      snapshot_->AnnotationsSimpleMap();
  std::erase_if(annotations,
                [this](const auto& entry) { return !Allowed(entry.first); });
  return annotations;
}

std::vector<AnnotationSnapshot> ModuleSnapshotSanitized::AnnotationObjects()
    const {
  // The same name filter applied to annotation objects. erase_if keeps the survivors in their
  // original order.
  std::vector<AnnotationSnapshot> annotations = snapshot_->AnnotationObjects();
  std::erase_if(annotations, [this](const AnnotationSnapshot& annotation) {
    return !Allowed(annotation.name);
  });
  return annotations;
}

// Always empty, so no memory the module asked for enters a sanitized report through this module.
std::set<CheckedRange<uint64_t, uint64_t>>
ModuleSnapshotSanitized::ExtraMemoryRanges() const {
  return {};
}

// Passed through unfiltered: these streams are not checked against the annotation patterns.
std::vector<const UserMinidumpStream*>
ModuleSnapshotSanitized::CustomMinidumpStreams() const {
  return snapshot_->CustomMinidumpStreams();
}

}  // namespace internal
}  // namespace wrenfold
