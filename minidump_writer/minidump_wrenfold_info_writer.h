// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRENFOLD_INFO_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRENFOLD_INFO_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "minidump_writer/minidump_annotation_writer.h"
#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_simple_string_dictionary_writer.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_string_writer.h"
#include "minidump_writer/minidump_writable.h"
#include "util/misc/uuid.h"

namespace wrenfold {

class ModuleSnapshot;
class ProcessSnapshot;

// The annotations of one module: a string list, a dictionary and typed
// objects, each present only when not empty.
class MinidumpModuleWrenfoldInfoWriter final
    : public internal::MinidumpWritable {
 public:
  MinidumpModuleWrenfoldInfoWriter();
  MinidumpModuleWrenfoldInfoWriter(const MinidumpModuleWrenfoldInfoWriter&) =
      delete;
  MinidumpModuleWrenfoldInfoWriter& operator=(
      const MinidumpModuleWrenfoldInfoWriter&) = delete;
  ~MinidumpModuleWrenfoldInfoWriter() override;

  void InitializeFromSnapshot(const ModuleSnapshot* module_snapshot);

  void SetListAnnotations(
      std::unique_ptr<
          internal::MinidumpStringListWriter<internal::MinidumpUTF8StringWriter>>
          list_annotations);
  void SetSimpleAnnotations(
      std::unique_ptr<MinidumpSimpleStringDictionaryWriter> simple_annotations);
  void SetAnnotationObjects(
      std::unique_ptr<MinidumpAnnotationListWriter> annotation_objects);

  // Whether any of the three is present.
  bool IsUseful() const;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MinidumpModuleWrenfoldInfo module_;
  std::unique_ptr<
      internal::MinidumpStringListWriter<internal::MinidumpUTF8StringWriter>>
      list_annotations_;
  std::unique_ptr<MinidumpSimpleStringDictionaryWriter> simple_annotations_;
  std::unique_ptr<MinidumpAnnotationListWriter> annotation_objects_;
};

// The list of annotated modules, each linked to its index in the module
// list stream.
class MinidumpModuleWrenfoldInfoListWriter final
    : public internal::MinidumpWritable {
 public:
  MinidumpModuleWrenfoldInfoListWriter();
  MinidumpModuleWrenfoldInfoListWriter(
      const MinidumpModuleWrenfoldInfoListWriter&) = delete;
  MinidumpModuleWrenfoldInfoListWriter& operator=(
      const MinidumpModuleWrenfoldInfoListWriter&) = delete;
  ~MinidumpModuleWrenfoldInfoListWriter() override;

  // Adds the modules that have annotations, with their indexes in
  // |module_snapshots| (the module list stream's order).
  void InitializeFromSnapshot(
      const std::vector<const ModuleSnapshot*>& module_snapshots);

  // Drops the info (with an error) when the index does not fit 32 bits.
  void AddModule(
      std::unique_ptr<MinidumpModuleWrenfoldInfoWriter> module_wrenfold_info,
      size_t minidump_module_list_index);

  // Whether any module was added.
  bool IsUseful() const;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  std::vector<std::unique_ptr<MinidumpModuleWrenfoldInfoWriter>>
      module_wrenfold_infos_;
  std::vector<MinidumpModuleWrenfoldInfoLink> module_wrenfold_info_links_;
  MinidumpModuleWrenfoldInfoList module_wrenfold_info_list_base_;
};

// The product's extension info stream: report and client IDs, process
// annotations, the address mask and per-module annotations.
class MinidumpWrenfoldInfoWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpWrenfoldInfoWriter();
  MinidumpWrenfoldInfoWriter(const MinidumpWrenfoldInfoWriter&) = delete;
  MinidumpWrenfoldInfoWriter& operator=(const MinidumpWrenfoldInfoWriter&) =
      delete;
  ~MinidumpWrenfoldInfoWriter() override;

  void InitializeFromSnapshot(const ProcessSnapshot* process_snapshot);

  void SetReportID(const UUID& report_id);
  void SetClientID(const UUID& client_id);
  void SetAddressMask(uint64_t mask);
  void SetSimpleAnnotations(
      std::unique_ptr<MinidumpSimpleStringDictionaryWriter> simple_annotations);
  void SetModuleList(
      std::unique_ptr<MinidumpModuleWrenfoldInfoListWriter> module_list);

  // Whether the stream carries anything: a non-zero ID, process annotations
  // or module annotations. The address mask alone does not count.
  bool IsUseful() const;

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MinidumpWrenfoldInfo wrenfold_info_;
  std::unique_ptr<MinidumpSimpleStringDictionaryWriter> simple_annotations_;
  std::unique_ptr<MinidumpModuleWrenfoldInfoListWriter> module_list_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRENFOLD_INFO_WRITER_H_
