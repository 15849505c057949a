// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_UNLOADED_MODULE_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_UNLOADED_MODULE_WRITER_H_

#include <stdint.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_string_writer.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {

// Only references to this type appear in the header, so a declaration is enough.
class UnloadedModuleSnapshot;

// One MINIDUMP_UNLOADED_MODULE, written by the list; the object places the
// name.
class MinidumpUnloadedModuleWriter final : public internal::MinidumpWritable {
 public:
  MinidumpUnloadedModuleWriter();
  MinidumpUnloadedModuleWriter(const MinidumpUnloadedModuleWriter&) = delete;
  MinidumpUnloadedModuleWriter& operator=(const MinidumpUnloadedModuleWriter&) =
      delete;
  ~MinidumpUnloadedModuleWriter() override;

  // Fills the record from the snapshot and sets the name and timestamp; call only while the writer
  // is mutable.
  void InitializeFromSnapshot(const UnloadedModuleSnapshot& unloaded_module);

  // Valid after layout.
  const MINIDUMP_UNLOADED_MODULE* MinidumpUnloadedModule() const {
    return &unloaded_module_;
  }

  // Creates the string writer on first use; later calls replace the text.
  void SetName(const std::string& name);
  void SetTimestamp(time_t timestamp);

 protected:
  // Requires a name and registers ModuleNameRva for layout to fill.
  bool Freeze() override;
  // Returns zero because the list writes this record.
  size_t SizeOfObject() override;
  // The name string is the only child.
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Held here rather than written by this object: the list copies it into its entry array.
  MINIDUMP_UNLOADED_MODULE unloaded_module_;
  // Null until SetName is first called; Freeze fails fatally while it is null.
  std::unique_ptr<internal::MinidumpUTF16StringWriter> name_;
};

// The unloaded module list stream.
class MinidumpUnloadedModuleListWriter final
    : public internal::MinidumpStreamWriter {
 public:
  MinidumpUnloadedModuleListWriter();
  MinidumpUnloadedModuleListWriter(const MinidumpUnloadedModuleListWriter&) =
      delete;
  MinidumpUnloadedModuleListWriter& operator=(
      const MinidumpUnloadedModuleListWriter&) = delete;
  ~MinidumpUnloadedModuleListWriter() override;

  void InitializeFromSnapshot(
      const std::vector<UnloadedModuleSnapshot>& unloaded_module_snapshots);

  void AddUnloadedModule(
      std::unique_ptr<MinidumpUnloadedModuleWriter> unloaded_module);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  // Writes the header and then each entry, in the order modules were added.
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Entries are written in this order.
  std::vector<std::unique_ptr<MinidumpUnloadedModuleWriter>> unloaded_modules_;
  // SizeOfHeader and SizeOfEntry are set in the constructor; NumberOfEntries is set at Freeze.
  MINIDUMP_UNLOADED_MODULE_LIST unloaded_module_list_base_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_UNLOADED_MODULE_WRITER_H_
