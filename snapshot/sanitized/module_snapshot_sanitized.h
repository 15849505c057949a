// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_SANITIZED_MODULE_SNAPSHOT_SANITIZED_H_
#define WRENFOLD_SNAPSHOT_SANITIZED_MODULE_SNAPSHOT_SANITIZED_H_

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "snapshot/module_snapshot.h"

namespace wrenfold {
namespace internal {

// A module whose annotations are only those the client allowed: simple
// annotations and annotation objects whose name matches one of the
// patterns. Plain string annotations, which have no name, and the memory
// ranges the module asked for are left out. Everything else is the wrapped
// module's.
class ModuleSnapshotSanitized final : public ModuleSnapshot {
 public:
  // |snapshot| and |allowed_annotations| (patterns for MatchPattern()) are
  // not owned and must outlive this object.
  ModuleSnapshotSanitized(const ModuleSnapshot* snapshot,
                          const std::vector<std::string>* allowed_annotations);
  ModuleSnapshotSanitized(const ModuleSnapshotSanitized&) = delete;
  ModuleSnapshotSanitized& operator=(const ModuleSnapshotSanitized&) = delete;
  ~ModuleSnapshotSanitized() override;

  // ModuleSnapshot:
  std::string Name() const override;
  uint64_t Address() const override;
  uint64_t Size() const override;
  time_t Timestamp() const override;
  void FileVersion(uint16_t* version_0,
                   uint16_t* version_1,
                   uint16_t* version_2,
                   uint16_t* version_3) const override;
  void SourceVersion(uint16_t* version_0,
                     uint16_t* version_1,
                     uint16_t* version_2,
                     uint16_t* version_3) const override;
  ModuleType GetModuleType() const override;
  void UUIDAndAge(UUID* uuid, uint32_t* age) const override;
  std::string DebugFileName() const override;
  std::vector<uint8_t> BuildID() const override;
  std::vector<std::string> AnnotationsVector() const override;
  std::map<std::string, std::string> AnnotationsSimpleMap() const override;
  std::vector<AnnotationSnapshot> AnnotationObjects() const override;
  std::set<CheckedRange<uint64_t, uint64_t>> ExtraMemoryRanges() const override;
  std::vector<const UserMinidumpStream*> CustomMinidumpStreams() const override;

 private:
  bool Allowed(const std::string& name) const;

  const ModuleSnapshot* snapshot_;                       // weak
  const std::vector<std::string>* allowed_annotations_;  // weak
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SANITIZED_MODULE_SNAPSHOT_SANITIZED_H_
