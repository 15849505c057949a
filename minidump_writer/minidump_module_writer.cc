// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_module_writer.h"

#include <stddef.h>
#include <string.h>

#include <limits>

#include "base/logging.h"
#include "minidump_writer/minidump_writer_util.h"
#include "snapshot/module_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

MinidumpModuleCodeViewRecordWriter::~MinidumpModuleCodeViewRecordWriter() {}

namespace internal {

// The signature comes from the record type, so each instantiation stamps its own kind of CodeView
// record.
template <typename CodeViewRecordType>
MinidumpModuleCodeViewRecordPDBLinkWriter<
    CodeViewRecordType>::MinidumpModuleCodeViewRecordPDBLinkWriter()
    : codeview_record_(), pdb_name_() {
  codeview_record_.signature = CodeViewRecordType::kSignature;
}

template <typename CodeViewRecordType>
MinidumpModuleCodeViewRecordPDBLinkWriter<
    CodeViewRecordType>::~MinidumpModuleCodeViewRecordPDBLinkWriter() {}

// For example, a 5-character name gives the fixed part plus 6 bytes.
template <typename CodeViewRecordType>
size_t
MinidumpModuleCodeViewRecordPDBLinkWriter<CodeViewRecordType>::SizeOfObject() {
  // The fixed part, the name and its zero byte.
  return offsetof(CodeViewRecordType, pdb_name) + pdb_name_.size() + 1;
}

template <typename CodeViewRecordType>
bool MinidumpModuleCodeViewRecordPDBLinkWriter<CodeViewRecordType>::WriteObject(
    FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  // The struct is written only up to pdb_name, and the name is taken from pdb_name_ with its
  // terminator, so the struct's own name storage is never written.
  iovecs.push_back(
      {&codeview_record_, offsetof(CodeViewRecordType, pdb_name)});
  iovecs.push_back({pdb_name_.c_str(), pdb_name_.size() + 1});
  return file_writer->WriteIoVec(&iovecs);
}

// Explicit instantiation for both record types, since the member definitions live only in this
// file.
template class MinidumpModuleCodeViewRecordPDBLinkWriter<CodeViewRecordPDB20>;
template class MinidumpModuleCodeViewRecordPDBLinkWriter<CodeViewRecordPDB70>;

}  // namespace internal

MinidumpModuleCodeViewRecordPDB20Writer::
    ~MinidumpModuleCodeViewRecordPDB20Writer() {}

void MinidumpModuleCodeViewRecordPDB20Writer::SetTimestampAndAge(
    time_t timestamp,
    uint32_t age) {
  DCHECK_EQ(state(), kStateMutable);
  // offset is always zero for these records.
  codeview_record()->offset = 0;
  internal::MinidumpWriterUtil::AssignTimeT(&codeview_record()->timestamp,
                                            timestamp);
  codeview_record()->age = age;
}

MinidumpModuleCodeViewRecordPDB70Writer::
    ~MinidumpModuleCodeViewRecordPDB70Writer() {}

void MinidumpModuleCodeViewRecordPDB70Writer::InitializeFromSnapshot(
    const ModuleSnapshot* module_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  // The debug file name, UUID and age all come from the module snapshot.
  SetPDBName(module_snapshot->DebugFileName());
  UUID uuid;
  uint32_t age;
  module_snapshot->UUIDAndAge(&uuid, &age);
  SetUUIDAndAge(uuid, age);
}

void MinidumpModuleCodeViewRecordPDB70Writer::SetUUIDAndAge(const UUID& uuid,
                                                            uint32_t age) {
  DCHECK_EQ(state(), kStateMutable);
  // The UUID must fill the record's field exactly for the memcpy below to copy all of it and no
  // more.
  static_assert(sizeof(codeview_record()->uuid) == sizeof(uuid));
  memcpy(codeview_record()->uuid, &uuid, sizeof(uuid));
  codeview_record()->age = age;
}

MinidumpModuleCodeViewRecordBuildIDWriter::
    MinidumpModuleCodeViewRecordBuildIDWriter()
    : build_id_() {}

MinidumpModuleCodeViewRecordBuildIDWriter::
    ~MinidumpModuleCodeViewRecordBuildIDWriter() {}

size_t MinidumpModuleCodeViewRecordBuildIDWriter::SizeOfObject() {
  // No terminator is added, unlike the PDB records; the ID's length is known only from the
  // record's size.
  return offsetof(CodeViewRecordBuildID, build_id) + build_id_.size();
}

bool MinidumpModuleCodeViewRecordBuildIDWriter::WriteObject(
    FileWriterInterface* file_writer) {
  // The length is the location descriptor's size minus the signature.
  const uint32_t signature = CodeViewRecordBuildID::kSignature;
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({&signature, sizeof(signature)});
  // With an empty ID, only the signature is written.
  if (!build_id_.empty())
    iovecs.push_back({build_id_.data(), build_id_.size()});
  return file_writer->WriteIoVec(&iovecs);
}

MinidumpModuleMiscDebugRecordWriter::MinidumpModuleMiscDebugRecordWriter()
    : image_debug_misc_(), data_(), data_utf16_() {}

MinidumpModuleMiscDebugRecordWriter::~MinidumpModuleMiscDebugRecordWriter() {}

void MinidumpModuleMiscDebugRecordWriter::SetData(const std::string& data,
                                                  bool utf16) {
  DCHECK_EQ(state(), kStateMutable);
  // Only one buffer is kept: switching encoding clears the other, and the Unicode flag then
  // decides which one SizeOfObject and WriteObject use.
  if (!utf16) {
    data_utf16_.clear();
    image_debug_misc_.Unicode = 0;
    data_ = data;
  } else {
    data_.clear();
    image_debug_misc_.Unicode = 1;
    data_utf16_ = internal::MinidumpWriterUtil::ConvertUTF8ToUTF16(data);
  }
}

bool MinidumpModuleMiscDebugRecordWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  const size_t size = SizeOfObject();
  // Length records the full size, header included, and is stored only after the base freeze
  // succeeds; a StoreCount failure fails the freeze.
  return StoreCount(size, "size", &image_debug_misc_.Length);
}

size_t MinidumpModuleMiscDebugRecordWriter::SizeOfObject() {
  // The header, then the data with its terminator.
  const size_t data_bytes = image_debug_misc_.Unicode
                                ? (data_utf16_.size() + 1) * sizeof(char16_t)
                                : data_.size() + 1;
  return offsetof(IMAGE_DEBUG_MISC, Data) + data_bytes;
}

bool MinidumpModuleMiscDebugRecordWriter::WriteObject(
    FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  // The header is written up to Data, then the chosen buffer, where c_str() supplies the
  // terminator that SizeOfObject counts.
  iovecs.push_back({&image_debug_misc_, offsetof(IMAGE_DEBUG_MISC, Data)});
  if (image_debug_misc_.Unicode) {
    iovecs.push_back(
        {data_utf16_.c_str(), (data_utf16_.size() + 1) * sizeof(char16_t)});
  } else {
    iovecs.push_back({data_.c_str(), data_.size() + 1});
  }
  return file_writer->WriteIoVec(&iovecs);
}

MinidumpModuleWriter::MinidumpModuleWriter()
    : module_(), name_(), codeview_record_(), misc_debug_record_() {
  // Signature and structure version are set once here, so every module's version info carries them
  // even if no version setter runs.
  module_.VersionInfo.dwSignature = VS_FFI_SIGNATURE;
  module_.VersionInfo.dwStrucVersion = VS_FFI_STRUCVERSION;
}

MinidumpModuleWriter::~MinidumpModuleWriter() {}

void MinidumpModuleWriter::InitializeFromSnapshot(
    const ModuleSnapshot* module_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  // Meant for a fresh writer: the name and both records must not exist yet.
  DCHECK(!name_);
  DCHECK(!codeview_record_);
  DCHECK(!misc_debug_record_);

  SetName(module_snapshot->Name());
  SetImageBaseAddress(module_snapshot->Address());

  // Sizes beyond 32 bits are saturated.
  SetImageSize(
      internal::MinidumpWriterUtil::SaturatedUint32(module_snapshot->Size()));
  SetTimestamp(module_snapshot->Timestamp());

  // The same array is reused, so the source version becomes the product version.
  uint16_t v[4];
  module_snapshot->FileVersion(&v[0], &v[1], &v[2], &v[3]);
  SetFileVersion(v[0], v[1], v[2], v[3]);
  module_snapshot->SourceVersion(&v[0], &v[1], &v[2], &v[3]);
  SetProductVersion(v[0], v[1], v[2], v[3]);

  uint32_t file_type;
  // Executables map to the application type, shared libraries and loadable modules map to the
  // library type, and any other module type maps to unknown.
  switch (module_snapshot->GetModuleType()) {
    case ModuleSnapshot::kModuleTypeExecutable:
      file_type = VFT_APP;
      break;
    case ModuleSnapshot::kModuleTypeSharedLibrary:
    case ModuleSnapshot::kModuleTypeLoadableModule:
      file_type = VFT_DLL;
      break;
    default:
      file_type = VFT_UNKNOWN;
      break;
  }
  SetFileType(file_type);

  // A build ID, when present, is preferred; otherwise a PDB 7.0 record is built from the debug
  // file name, UUID and age.
  const std::vector<uint8_t> build_id = module_snapshot->BuildID();
  if (!build_id.empty()) {
    auto codeview_record =
        std::make_unique<MinidumpModuleCodeViewRecordBuildIDWriter>();
    codeview_record->SetBuildID(build_id);
    SetCodeViewRecord(std::move(codeview_record));
  } else {
    auto codeview_record =
        std::make_unique<MinidumpModuleCodeViewRecordPDB70Writer>();
    codeview_record->InitializeFromSnapshot(module_snapshot);
    SetCodeViewRecord(std::move(codeview_record));
  }
}

void MinidumpModuleWriter::SetName(const std::string& name) {
  DCHECK_EQ(state(), kStateMutable);
  // The string writer is created on first use, and later calls replace its text.
  if (!name_)
    name_ = std::make_unique<internal::MinidumpUTF16StringWriter>();
  name_->SetUTF8(name);
}

void MinidumpModuleWriter::SetCodeViewRecord(
    std::unique_ptr<MinidumpModuleCodeViewRecordWriter> codeview_record) {
  DCHECK_EQ(state(), kStateMutable);
  // Replaces and destroys any record set before.
  codeview_record_ = std::move(codeview_record);
}

void MinidumpModuleWriter::SetMiscDebugRecord(
    std::unique_ptr<MinidumpModuleMiscDebugRecordWriter> misc_debug_record) {
  DCHECK_EQ(state(), kStateMutable);
  misc_debug_record_ = std::move(misc_debug_record);
}

void MinidumpModuleWriter::SetTimestamp(time_t timestamp) {
  DCHECK_EQ(state(), kStateMutable);
  internal::MinidumpWriterUtil::AssignTimeT(&module_.TimeDateStamp, timestamp);
}

void MinidumpModuleWriter::SetFileVersion(uint16_t version_0,
                                          uint16_t version_1,
                                          uint16_t version_2,
                                          uint16_t version_3) {
  DCHECK_EQ(state(), kStateMutable);
  module_.VersionInfo.dwFileVersionMS =
      (static_cast<uint32_t>(version_0) << 16) | version_1;
  module_.VersionInfo.dwFileVersionLS =
      (static_cast<uint32_t>(version_2) << 16) | version_3;
}

void MinidumpModuleWriter::SetProductVersion(uint16_t version_0,
                                             uint16_t version_1,
                                             uint16_t version_2,
                                             uint16_t version_3) {
  DCHECK_EQ(state(), kStateMutable);
  module_.VersionInfo.dwProductVersionMS =
      (static_cast<uint32_t>(version_0) << 16) | version_1;
  module_.VersionInfo.dwProductVersionLS =
      (static_cast<uint32_t>(version_2) << 16) | version_3;
}

void MinidumpModuleWriter::SetFileFlagsAndMask(uint32_t file_flags,
                                               uint32_t file_flags_mask) {
  DCHECK_EQ(state(), kStateMutable);
  module_.VersionInfo.dwFileFlags = file_flags;
  module_.VersionInfo.dwFileFlagsMask = file_flags_mask;
}

bool MinidumpModuleWriter::Freeze() {
  // A name is required because ModuleNameRva must point at one; a module without a name aborts
  // here.
  CHECK(name_);
  if (!MinidumpWritable::Freeze())
    return false;
  // Hands module_'s name RVA and, for each record present, its location descriptor to the child
  // that will occupy it; an absent record leaves its value-initialized descriptor untouched.
  name_->RegisterRVA(&module_.ModuleNameRva);
  if (codeview_record_)
    codeview_record_->RegisterLocationDescriptor(&module_.CvRecord);
  if (misc_debug_record_)
    misc_debug_record_->RegisterLocationDescriptor(&module_.MiscRecord);
  return true;
}

size_t MinidumpModuleWriter::SizeOfObject() {
  // The record is written by the list.
  return 0;
}

std::vector<internal::MinidumpWritable*> MinidumpModuleWriter::Children() {
  std::vector<MinidumpWritable*> children;
  // The name is pushed first, and the records follow only when set.
  children.push_back(name_.get());
  if (codeview_record_)
    children.push_back(codeview_record_.get());
  if (misc_debug_record_)
    children.push_back(misc_debug_record_.get());
  return children;
}

// Writes nothing: the list writes module_ through MinidumpModule(), while Children() still gets
// the name and records written.
bool MinidumpModuleWriter::WriteObject(FileWriterInterface* /* file_writer */) {
  return true;
}

MinidumpModuleListWriter::MinidumpModuleListWriter()
    : modules_(), module_list_base_() {}

MinidumpModuleListWriter::~MinidumpModuleListWriter() {}

void MinidumpModuleListWriter::InitializeFromSnapshot(
    const std::vector<const ModuleSnapshot*>& module_snapshots) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(modules_.empty());
  // One module writer is made per snapshot, in the snapshots' order.
  for (const ModuleSnapshot* module_snapshot : module_snapshots) {
    auto module = std::make_unique<MinidumpModuleWriter>();
    module->InitializeFromSnapshot(module_snapshot);
    AddModule(std::move(module));
  }
}

void MinidumpModuleListWriter::AddModule(
    std::unique_ptr<MinidumpModuleWriter> module) {
  DCHECK_EQ(state(), kStateMutable);
  modules_.push_back(std::move(module));
}

MinidumpStreamType MinidumpModuleListWriter::StreamType() const {
  return kMinidumpStreamTypeModuleList;
}

bool MinidumpModuleListWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  const size_t module_count = modules_.size();
  // The module count goes into the list header, and a StoreCount failure fails the freeze.
  return StoreCount(module_count, "module_count",
                    &module_list_base_.NumberOfModules);
}

size_t MinidumpModuleListWriter::SizeOfObject() {
  // The header plus one fixed-size record per module; for three modules, that is the header and
  // three MINIDUMP_MODULE records.
  return sizeof(module_list_base_) + modules_.size() * sizeof(MINIDUMP_MODULE);
}

std::vector<internal::MinidumpWritable*> MinidumpModuleListWriter::Children() {
  return OwnedChildren(modules_);
}

bool MinidumpModuleListWriter::WriteObject(FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  // The module records are gathered inline after the header; their names and their CodeView or
  // misc records are written separately as children.
  iovecs.push_back({&module_list_base_, sizeof(module_list_base_)});
  for (const auto& module : modules_)
    iovecs.push_back({module->MinidumpModule(), sizeof(MINIDUMP_MODULE)});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
