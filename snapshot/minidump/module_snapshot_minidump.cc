// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/module_snapshot_minidump.h"

#include <string.h>

#include "base/logging.h"
#include "snapshot/minidump/minidump_annotation_reader.h"
#include "snapshot/minidump/minidump_string_reader.h"

namespace wrenfold {
namespace internal {

namespace {

// Splits two 32-bit version words into four 16-bit parts, high half first. For example, ms
// 0x00010002 and ls 0x00030004 give 1, 2, 3 and 4.
void SplitVersion(uint32_t ms,
                  uint32_t ls,
                  uint16_t* version_0,
                  uint16_t* version_1,
                  uint16_t* version_2,
                  uint16_t* version_3) {
  *version_0 = static_cast<uint16_t>(ms >> 16);
  *version_1 = static_cast<uint16_t>(ms);
  *version_2 = static_cast<uint16_t>(ls >> 16);
  *version_3 = static_cast<uint16_t>(ls);
}

}  // namespace

// age_ starts at 0, and UUIDAndAge reports that value when no PDB70 CodeView record is read.
ModuleSnapshotMinidump::ModuleSnapshotMinidump()
    : minidump_module_(),
      annotations_vector_(),
      annotations_simple_map_(),
      annotation_objects_(),
      uuid_(),
      build_id_(),
      name_(),
      debug_file_name_(),
      age_(0) {}

ModuleSnapshotMinidump::~ModuleSnapshotMinidump() = default;

// The module record must be read first, because the name and CodeView steps take ModuleNameRva and
// CvRecord from it. A failed extension-info or CodeView read fails the whole module, while an
// unreadable name only leaves name_ empty.
bool ModuleSnapshotMinidump::Initialize(
    MinidumpFileView* view,
    uint64_t offset,
    const MINIDUMP_LOCATION_DESCRIPTOR* wrenfold_info_location) {
  if (!view->ReadRecordAt(offset, &minidump_module_)) {
    return false;
  }
  if (wrenfold_info_location &&
      !InitializeWrenfoldInfo(view, *wrenfold_info_location)) {
    return false;
  }
  // A module whose name cannot be read keeps an empty name; the rest of the
  // module is still of use.
  if (!ReadMinidumpUTF16String(view, minidump_module_.ModuleNameRva, &name_)) {
    name_.clear();
  }
  return InitializeCodeView(view);
}

// An Rva of 0 means the module has no extension info, which is not an error. DataSize may be
// larger than the record but not smaller. The three annotation readers run in order and stop at
// the first failure, so members filled by earlier readers stay filled when false is returned.
bool ModuleSnapshotMinidump::InitializeWrenfoldInfo(
    MinidumpFileView* view,
    const MINIDUMP_LOCATION_DESCRIPTOR& location) {
  if (location.Rva == 0) {
    return true;
  }
  MinidumpModuleWrenfoldInfo info;
  if (location.DataSize < sizeof(info)) {
    LOG(ERROR) << "minidump_module_wrenfold_info size mismatch";
    return false;
  }
  if (!view->ReadRecordAt(location.Rva, &info)) {
    return false;
  }
  if (info.version != MinidumpModuleWrenfoldInfo::kVersion) {
    LOG(ERROR) << "minidump_module_wrenfold_info version mismatch";
    return false;
  }
  return ReadMinidumpStringList(
             view, info.list_annotations, &annotations_vector_) &&
         ReadMinidumpSimpleStringDictionary(
             view, info.simple_annotations, &annotations_simple_map_) &&
         ReadMinidumpAnnotationList(
             view, info.annotation_objects, &annotation_objects_);
}

// Reads the whole CodeView record and chooses by its leading 32-bit signature. A PDB70 record
// fills uuid_, age_ and debug_file_name_, and a build-ID record fills build_id_. An Rva of 0
// succeeds and leaves all of these unset.
bool ModuleSnapshotMinidump::InitializeCodeView(MinidumpFileView* view) {
  const MINIDUMP_LOCATION_DESCRIPTOR location = minidump_module_.CvRecord;
  if (location.Rva == 0) {
    return true;
  }
  if (location.DataSize < sizeof(uint32_t)) {
    LOG(ERROR) << "CodeView record in module too small to contain signature";
    return false;
  }
  std::vector<uint8_t> record;
  if (!view->ReadLocation(location, &record)) {
    return false;
  }
  uint32_t signature;
  // The signature is copied out with memcpy rather than read through a cast, because record.data()
  // need not be aligned for uint32_t.
  memcpy(&signature, record.data(), sizeof(signature));

  switch (signature) {
    case CodeViewRecordPDB70::kSignature: {
      constexpr size_t kNameOffset = offsetof(CodeViewRecordPDB70, pdb_name);
      // The record must reach past the fixed fields to at least one name byte, which holds the
      // terminator. For example, a record exactly kNameOffset + 1 bytes long whose last byte is 0
      // gives an empty debug file name.
      if (record.size() < kNameOffset + 1) {
        LOG(ERROR)
            << "CodeView record in module marked as PDB70 but too small";
        return false;
      }
      if (record.back() != 0) {
        LOG(ERROR) << "CodeView record marked as PDB70 missing "
                      "NUL-terminator in pdb_name";
        return false;
      }
      static_assert(sizeof(uuid_) == sizeof(CodeViewRecordPDB70::uuid));
      memcpy(&uuid_,
             record.data() + offsetof(CodeViewRecordPDB70, uuid),
             sizeof(uuid_));
      memcpy(&age_,
             record.data() + offsetof(CodeViewRecordPDB70, age),
             sizeof(age_));
      // Leaves out the trailing NUL checked above. Any NUL bytes earlier in the name are kept.
      debug_file_name_.assign(record.begin() + kNameOffset, record.end() - 1);
      return true;
    }
    // Files written before the build-ID signature was corrected carry the
    // legacy one; both mean the same record.
    case CodeViewRecordBuildID::kSignature:
    case CodeViewRecordBuildID::kLegacySignature:
      // Every byte from the build_id field's offset to the end of the record becomes the build ID.
      build_id_.assign(record.begin() + offsetof(CodeViewRecordBuildID, build_id),
                       record.end());
      return true;
    default:
      LOG(ERROR) << "Bad CodeView signature in module";
      return false;
  }
}

std::string ModuleSnapshotMinidump::Name() const {
  return name_;
}

uint64_t ModuleSnapshotMinidump::Address() const {
  return minidump_module_.BaseOfImage;
}

uint64_t ModuleSnapshotMinidump::Size() const {
  return minidump_module_.SizeOfImage;
}

// TimeDateStamp is a 32-bit count of seconds, widened here to time_t.
time_t ModuleSnapshotMinidump::Timestamp() const {
  return minidump_module_.TimeDateStamp;
}

void ModuleSnapshotMinidump::FileVersion(uint16_t* version_0,
                                         uint16_t* version_1,
                                         uint16_t* version_2,
                                         uint16_t* version_3) const {
  SplitVersion(minidump_module_.VersionInfo.dwFileVersionMS,
               minidump_module_.VersionInfo.dwFileVersionLS,
               version_0,
               version_1,
               version_2,
               version_3);
}

void ModuleSnapshotMinidump::SourceVersion(uint16_t* version_0,
                                           uint16_t* version_1,
                                           uint16_t* version_2,
                                           uint16_t* version_3) const {
  SplitVersion(minidump_module_.VersionInfo.dwProductVersionMS,
               minidump_module_.VersionInfo.dwProductVersionLS,
               version_0,
               version_1,
               version_2,
               version_3);
}

// Only VFT_APP and VFT_DLL are mapped. Every other dwFileType value gives kModuleTypeUnknown.
ModuleSnapshot::ModuleType ModuleSnapshotMinidump::GetModuleType() const {
  switch (minidump_module_.VersionInfo.dwFileType) {
    case VFT_APP:
      return kModuleTypeExecutable;
    case VFT_DLL:
      return kModuleTypeSharedLibrary;
    default:
      return kModuleTypeUnknown;
  }
}

void ModuleSnapshotMinidump::UUIDAndAge(UUID* uuid, uint32_t* age) const {
  *uuid = uuid_;
  *age = age_;
}

std::string ModuleSnapshotMinidump::DebugFileName() const {
  return debug_file_name_;
}

std::vector<uint8_t> ModuleSnapshotMinidump::BuildID() const {
  return build_id_;
}

// Returns a copy of the list read by InitializeWrenfoldInfo. The list is empty when the module had
// no extension info.
std::vector<std::string> ModuleSnapshotMinidump::AnnotationsVector() const {
  return annotations_vector_;
}

std::map<std::string, std::string>
ModuleSnapshotMinidump::AnnotationsSimpleMap() const {
  return annotations_simple_map_;
}

std::vector<AnnotationSnapshot> ModuleSnapshotMinidump::AnnotationObjects()
    const {
  return annotation_objects_;
}

// These two accessors return an empty result for every module read from a minidump.
std::set<CheckedRange<uint64_t, uint64_t>>
ModuleSnapshotMinidump::ExtraMemoryRanges() const {
  return {};
}

std::vector<const UserMinidumpStream*>
ModuleSnapshotMinidump::CustomMinidumpStreams() const {
  return {};
}

}  // namespace internal
}  // namespace wrenfold
