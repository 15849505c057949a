// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_wrenfold_info_writer.h"

#include <limits>

#include "base/logging.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/process_snapshot.h"
#include "snapshot/system_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// The record starts zeroed apart from its version, so descriptors for parts that are never
// attached stay zero.
MinidumpModuleWrenfoldInfoWriter::MinidumpModuleWrenfoldInfoWriter()
    : module_(),
      list_annotations_(),
      simple_annotations_(),
      annotation_objects_() {
  module_.version = MinidumpModuleWrenfoldInfo::kVersion;
}

MinidumpModuleWrenfoldInfoWriter::~MinidumpModuleWrenfoldInfoWriter() {}

void MinidumpModuleWrenfoldInfoWriter::InitializeFromSnapshot(
    const ModuleSnapshot* module_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  // Call once: each part is built and attached here.
  DCHECK(!list_annotations_);
  DCHECK(!simple_annotations_);
  DCHECK(!annotation_objects_);

  auto list_annotations = std::make_unique<
      internal::MinidumpStringListWriter<internal::MinidumpUTF8StringWriter>>();
  list_annotations->InitializeFromVector(module_snapshot->AnnotationsVector());
  // A part is kept only when IsUseful says so; otherwise it is dropped and its descriptor stays
  // zero.
  if (list_annotations->IsUseful())
    SetListAnnotations(std::move(list_annotations));

  auto simple_annotations =
      std::make_unique<MinidumpSimpleStringDictionaryWriter>();
  simple_annotations->InitializeFromMap(module_snapshot->AnnotationsSimpleMap());
  if (simple_annotations->IsUseful())
    SetSimpleAnnotations(std::move(simple_annotations));

  auto annotation_objects = std::make_unique<MinidumpAnnotationListWriter>();
  annotation_objects->InitializeFromList(module_snapshot->AnnotationObjects());
  if (annotation_objects->IsUseful())
    SetAnnotationObjects(std::move(annotation_objects));
}

void MinidumpModuleWrenfoldInfoWriter::SetListAnnotations(
    std::unique_ptr<
        internal::MinidumpStringListWriter<internal::MinidumpUTF8StringWriter>>
        list_annotations) {
  DCHECK_EQ(state(), kStateMutable);
  list_annotations_ = std::move(list_annotations);
}

void MinidumpModuleWrenfoldInfoWriter::SetSimpleAnnotations(
    std::unique_ptr<MinidumpSimpleStringDictionaryWriter> simple_annotations) {
  DCHECK_EQ(state(), kStateMutable);
  simple_annotations_ = std::move(simple_annotations);
}

void MinidumpModuleWrenfoldInfoWriter::SetAnnotationObjects(
    std::unique_ptr<MinidumpAnnotationListWriter> annotation_objects) {
  DCHECK_EQ(state(), kStateMutable);
  annotation_objects_ = std::move(annotation_objects);
}

// Useful when at least one of the three parts was attached.
bool MinidumpModuleWrenfoldInfoWriter::IsUseful() const {
  return list_annotations_ || simple_annotations_ || annotation_objects_;
}

bool MinidumpModuleWrenfoldInfoWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  // Only attached parts register descriptors for layout to fill.
  if (list_annotations_)
    list_annotations_->RegisterLocationDescriptor(&module_.list_annotations);
  if (simple_annotations_)
    simple_annotations_->RegisterLocationDescriptor(&module_.simple_annotations);
  if (annotation_objects_)
    annotation_objects_->RegisterLocationDescriptor(&module_.annotation_objects);
  return true;
}

size_t MinidumpModuleWrenfoldInfoWriter::SizeOfObject() {
  // The record has a fixed size whichever parts are present.
  return sizeof(module_);
}

std::vector<internal::MinidumpWritable*>
MinidumpModuleWrenfoldInfoWriter::Children() {
  // Children are placed in this order: list annotations, simple annotations, annotation objects.
  std::vector<MinidumpWritable*> children;
  if (list_annotations_)
    children.push_back(list_annotations_.get());
  if (simple_annotations_)
    children.push_back(simple_annotations_.get());
  if (annotation_objects_)
    children.push_back(annotation_objects_.get());
  return children;
}

bool MinidumpModuleWrenfoldInfoWriter::WriteObject(
    FileWriterInterface* file_writer) {
  return file_writer->Write(&module_, sizeof(module_));
}

MinidumpModuleWrenfoldInfoListWriter::MinidumpModuleWrenfoldInfoListWriter()
    : module_wrenfold_infos_(),
      module_wrenfold_info_links_(),
      module_wrenfold_info_list_base_() {}

MinidumpModuleWrenfoldInfoListWriter::~MinidumpModuleWrenfoldInfoListWriter() {}

void MinidumpModuleWrenfoldInfoListWriter::InitializeFromSnapshot(
    const std::vector<const ModuleSnapshot*>& module_snapshots) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(module_wrenfold_infos_.empty());
  // |index| counts every snapshot, including skipped ones, so each link records the module's
  // position in |module_snapshots|. For example, if only modules 0 and 2 have annotations, the
  // links hold 0 and 2.
  for (size_t index = 0; index < module_snapshots.size(); ++index) {
    auto module = std::make_unique<MinidumpModuleWrenfoldInfoWriter>();
    module->InitializeFromSnapshot(module_snapshots[index]);
    // Modules with nothing to record get no entry.
    if (module->IsUseful())
      AddModule(std::move(module), index);
  }
}

void MinidumpModuleWrenfoldInfoListWriter::AddModule(
    std::unique_ptr<MinidumpModuleWrenfoldInfoWriter> module_wrenfold_info,
    size_t minidump_module_list_index) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK_EQ(module_wrenfold_infos_.size(), module_wrenfold_info_links_.size());
  // An index that does not fit in 32 bits is logged and the module dropped. Neither vector grows,
  // so they stay the same length.
  if (minidump_module_list_index > std::numeric_limits<uint32_t>::max()) {
    LOG(ERROR) << "minidump_module_list_index " << minidump_module_list_index
               << " out of range";
    return;
  }
  // The location is left zero here and filled by layout after Freeze registers it.
  MinidumpModuleWrenfoldInfoLink link = {};
  link.minidump_module_list_index =
      static_cast<uint32_t>(minidump_module_list_index);
  // A link and its writer are pushed together, keeping index i of both vectors paired.
  module_wrenfold_info_links_.push_back(link);
  module_wrenfold_infos_.push_back(std::move(module_wrenfold_info));
}

bool MinidumpModuleWrenfoldInfoListWriter::IsUseful() const {
  DCHECK_EQ(module_wrenfold_infos_.size(), module_wrenfold_info_links_.size());
  // Useful only when at least one module was added.
  return !module_wrenfold_infos_.empty();
}

bool MinidumpModuleWrenfoldInfoListWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  // The vectors must stay paired; a mismatch is fatal.
  CHECK(module_wrenfold_infos_.size() == module_wrenfold_info_links_.size());
  const size_t module_count = module_wrenfold_infos_.size();
  // A failed count store fails the whole freeze before any location is registered.
  if (!StoreCount(module_count, "module_count",
                  &module_wrenfold_info_list_base_.count))
    return false;
  // The links vector does not change after this.
  for (size_t index = 0; index < module_count; ++index) {
    // Pointers to elements of the links vector are registered, and layout later writes each
    // module's placement through them.
    module_wrenfold_infos_[index]->RegisterLocationDescriptor(
        &module_wrenfold_info_links_[index].location);
  }
  return true;
}

size_t MinidumpModuleWrenfoldInfoListWriter::SizeOfObject() {
  // Header plus one link per module, e.g. two modules take the header and two links.
  return sizeof(module_wrenfold_info_list_base_) +
         module_wrenfold_info_links_.size() *
             sizeof(MinidumpModuleWrenfoldInfoLink);
}

std::vector<internal::MinidumpWritable*>
MinidumpModuleWrenfoldInfoListWriter::Children() {
  return OwnedChildren(module_wrenfold_infos_);
}

bool MinidumpModuleWrenfoldInfoListWriter::WriteObject(
    FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({&module_wrenfold_info_list_base_,
                    sizeof(module_wrenfold_info_list_base_)});
  // The links are contiguous, so they go out as one piece. The piece is skipped when there are
  // none, leaving only the header.
  if (!module_wrenfold_info_links_.empty()) {
    iovecs.push_back({module_wrenfold_info_links_.data(),
                      module_wrenfold_info_links_.size() *
                          sizeof(module_wrenfold_info_links_[0])});
  }
  return file_writer->WriteIoVec(&iovecs);
}

MinidumpWrenfoldInfoWriter::MinidumpWrenfoldInfoWriter()
    : wrenfold_info_(), simple_annotations_(), module_list_() {
  // Both IDs start zeroed, so IsUseful does not count them unless a real ID is set.
  wrenfold_info_.version = MinidumpWrenfoldInfo::kVersion;
  wrenfold_info_.report_id.InitializeToZero();
  wrenfold_info_.client_id.InitializeToZero();
}

MinidumpWrenfoldInfoWriter::~MinidumpWrenfoldInfoWriter() {}

void MinidumpWrenfoldInfoWriter::InitializeFromSnapshot(
    const ProcessSnapshot* process_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(!simple_annotations_);
  DCHECK(!module_list_);

  UUID report_id;
  // ReportID and ClientID fill an out-parameter that is then copied into the record.
  process_snapshot->ReportID(&report_id);
  SetReportID(report_id);

  UUID client_id;
  process_snapshot->ClientID(&client_id);
  SetClientID(client_id);

  auto simple_annotations =
      std::make_unique<MinidumpSimpleStringDictionaryWriter>();
  simple_annotations->InitializeFromMap(process_snapshot->AnnotationsSimpleMap());
  if (simple_annotations->IsUseful())
    SetSimpleAnnotations(std::move(simple_annotations));

  // Without a system snapshot the address mask keeps its initial value.
  if (const SystemSnapshot* system = process_snapshot->System())
    SetAddressMask(system->AddressMask());

  auto modules = std::make_unique<MinidumpModuleWrenfoldInfoListWriter>();
  modules->InitializeFromSnapshot(process_snapshot->Modules());
  // The module list is attached only when at least one module has annotations.
  if (modules->IsUseful())
    SetModuleList(std::move(modules));
}

void MinidumpWrenfoldInfoWriter::SetReportID(const UUID& report_id) {
  DCHECK_EQ(state(), kStateMutable);
  wrenfold_info_.report_id = report_id;
}

void MinidumpWrenfoldInfoWriter::SetClientID(const UUID& client_id) {
  DCHECK_EQ(state(), kStateMutable);
  wrenfold_info_.client_id = client_id;
}

void MinidumpWrenfoldInfoWriter::SetAddressMask(uint64_t mask) {
  DCHECK_EQ(state(), kStateMutable);
  wrenfold_info_.address_mask = mask;
}

void MinidumpWrenfoldInfoWriter::SetSimpleAnnotations(
    std::unique_ptr<MinidumpSimpleStringDictionaryWriter> simple_annotations) {
  DCHECK_EQ(state(), kStateMutable);
  simple_annotations_ = std::move(simple_annotations);
}

void MinidumpWrenfoldInfoWriter::SetModuleList(
    std::unique_ptr<MinidumpModuleWrenfoldInfoListWriter> module_list) {
  DCHECK_EQ(state(), kStateMutable);
  module_list_ = std::move(module_list);
}

bool MinidumpWrenfoldInfoWriter::IsUseful() const {
  UUID zero;
  zero.InitializeToZero();
  // An ID counts only when it differs from a zero-initialized UUID. The address mask alone never
  // makes the stream useful.
  return wrenfold_info_.report_id != zero || wrenfold_info_.client_id != zero ||
         simple_annotations_ || module_list_;
}

MinidumpStreamType MinidumpWrenfoldInfoWriter::StreamType() const {
  return kMinidumpStreamTypeWrenfoldInfo;
}

bool MinidumpWrenfoldInfoWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  // Only attached parts register descriptors; absent ones stay zero in the record.
  if (simple_annotations_) {
    simple_annotations_->RegisterLocationDescriptor(
        &wrenfold_info_.simple_annotations);
  }
  if (module_list_)
    module_list_->RegisterLocationDescriptor(&wrenfold_info_.module_list);
  return true;
}

size_t MinidumpWrenfoldInfoWriter::SizeOfObject() {
  // The record has a fixed size; its parts are placed as children.
  return sizeof(wrenfold_info_);
}

std::vector<internal::MinidumpWritable*> MinidumpWrenfoldInfoWriter::Children() {
  // Children are placed in this order: simple annotations, then the module list.
  std::vector<MinidumpWritable*> children;
  if (simple_annotations_)
    children.push_back(simple_annotations_.get());
  if (module_list_)
    children.push_back(module_list_.get());
  return children;
}

bool MinidumpWrenfoldInfoWriter::WriteObject(FileWriterInterface* file_writer) {
  // The record is written after layout has filled its registered descriptors.
  return file_writer->Write(&wrenfold_info_, sizeof(wrenfold_info_));
}

}  // namespace wrenfold
