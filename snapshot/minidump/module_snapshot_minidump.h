// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MODULE_SNAPSHOT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MODULE_SNAPSHOT_MINIDUMP_H_

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "snapshot/minidump/minidump_file_view.h"
#include "snapshot/module_snapshot.h"
#include "util/misc/uuid.h"

namespace wrenfold {
namespace internal {

// One module of a minidump's module list, with its extension info.
class ModuleSnapshotMinidump final : public ModuleSnapshot {
 public:
  // A new object holds empty strings, lists and build ID until Initialize fills them. Copying is
  // deleted.
  ModuleSnapshotMinidump();
  ModuleSnapshotMinidump(const ModuleSnapshotMinidump&) = delete;
  ModuleSnapshotMinidump& operator=(const ModuleSnapshotMinidump&) = delete;
  ~ModuleSnapshotMinidump() override;

  // Reads the MINIDUMP_MODULE at |offset|, the module's extension info at
  // |wrenfold_info_location| (none when null or when its Rva is 0), its name
  // and its CodeView record.
  bool Initialize(MinidumpFileView* view,
                  uint64_t offset,
                  const MINIDUMP_LOCATION_DESCRIPTOR* wrenfold_info_location);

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
  std::set<CheckedRange<uint64_t, uint64_t>> ExtraMemoryRanges()
      const override;
  std::vector<const UserMinidumpStream*> CustomMinidumpStreams()
      const override;

 private:
  // Succeeds without reading anything when location.Rva is 0. Fails on a record that is too short,
  // on a version mismatch, or when any annotation list cannot be read.
  bool InitializeWrenfoldInfo(MinidumpFileView* view,
                              const MINIDUMP_LOCATION_DESCRIPTOR& location);
  // Parses minidump_module_.CvRecord, so it can run only after the module record has been read.
  bool InitializeCodeView(MinidumpFileView* view);

  // The raw module record. Address, Size, Timestamp, both versions and the module type are read
  // straight from it.
  MINIDUMP_MODULE minidump_module_;
  // This field and the two that follow are filled only from the module's extension info. They stay
  // empty when the module has none.
  std::vector<std::string> annotations_vector_;
  std::map<std::string, std::string> annotations_simple_map_;
  std::vector<AnnotationSnapshot> annotation_objects_;
  // uuid_ and age_ are set only from a PDB70 CodeView record.
  UUID uuid_;
  // Set only from a build-ID CodeView record. One record sets either this field or uuid_, age_ and
  // debug_file_name_, never both.
  std::vector<uint8_t> build_id_;
  // Empty when the module's name could not be read.
  std::string name_;
  std::string debug_file_name_;
  uint32_t age_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MODULE_SNAPSHOT_MINIDUMP_H_
