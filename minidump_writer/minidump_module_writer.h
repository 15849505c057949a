// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MODULE_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MODULE_WRITER_H_

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_string_writer.h"
#include "minidump_writer/minidump_writable.h"
#include "util/misc/uuid.h"

namespace wrenfold {

class ModuleSnapshot;

// A module's CodeView record, which ties it to its debug information.
class MinidumpModuleCodeViewRecordWriter : public internal::MinidumpWritable {
 public:
  // Copying is deleted here and in every writer below, so each writer object lives at one address
  // while the file is laid out.
  MinidumpModuleCodeViewRecordWriter(const MinidumpModuleCodeViewRecordWriter&) =
      delete;
  MinidumpModuleCodeViewRecordWriter& operator=(
      const MinidumpModuleCodeViewRecordWriter&) = delete;
  ~MinidumpModuleCodeViewRecordWriter() override;

 protected:
  // The constructor is protected, so only the concrete record writers below can be created.
  MinidumpModuleCodeViewRecordWriter() {}
};

namespace internal {

// The PDB forms: a fixed record followed by the debug file name and a zero.
template <typename CodeViewRecordType>
class MinidumpModuleCodeViewRecordPDBLinkWriter
    : public MinidumpModuleCodeViewRecordWriter {
 public:
  MinidumpModuleCodeViewRecordPDBLinkWriter(
      const MinidumpModuleCodeViewRecordPDBLinkWriter&) = delete;
  MinidumpModuleCodeViewRecordPDBLinkWriter& operator=(
      const MinidumpModuleCodeViewRecordPDBLinkWriter&) = delete;
  ~MinidumpModuleCodeViewRecordPDBLinkWriter() override;

  // The name is stored as given and follows the fixed record with a terminating zero, so an empty
  // name still adds one byte.
  void SetPDBName(const std::string& pdb_name) { pdb_name_ = pdb_name; }

 protected:
  MinidumpModuleCodeViewRecordPDBLinkWriter();

  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

  // Subclasses fill their own fields through this pointer, such as the timestamp and age or the
  // UUID and age.
  CodeViewRecordType* codeview_record() { return &codeview_record_; }

 private:
  // The fixed part of the record; its size differs between the PDB 2.0 and PDB 7.0 forms.
  CodeViewRecordType codeview_record_;
  // Example: a PDB 7.0 record with "libhuge.pdb" is 25 + 11 = 36 bytes, and with an empty name it
  // is 25.
  std::string pdb_name_;
};

}  // namespace internal

class MinidumpModuleCodeViewRecordPDB20Writer final
    : public internal::MinidumpModuleCodeViewRecordPDBLinkWriter<
          CodeViewRecordPDB20> {
 public:
  MinidumpModuleCodeViewRecordPDB20Writer() {}
  MinidumpModuleCodeViewRecordPDB20Writer(
      const MinidumpModuleCodeViewRecordPDB20Writer&) = delete;
  MinidumpModuleCodeViewRecordPDB20Writer& operator=(
      const MinidumpModuleCodeViewRecordPDB20Writer&) = delete;
  ~MinidumpModuleCodeViewRecordPDB20Writer() override;

  // The fixed PDB 2.0 part is 16 bytes and its offset field stays zero; with name "x.pdb" the
  // record is 16 + 5 + 1 = 22 bytes.
  void SetTimestampAndAge(time_t timestamp, uint32_t age);
};

class MinidumpModuleCodeViewRecordPDB70Writer final
    : public internal::MinidumpModuleCodeViewRecordPDBLinkWriter<
          CodeViewRecordPDB70> {
 public:
  MinidumpModuleCodeViewRecordPDB70Writer() {}
  MinidumpModuleCodeViewRecordPDB70Writer(
      const MinidumpModuleCodeViewRecordPDB70Writer&) = delete;
  MinidumpModuleCodeViewRecordPDB70Writer& operator=(
      const MinidumpModuleCodeViewRecordPDB70Writer&) = delete;
  ~MinidumpModuleCodeViewRecordPDB70Writer() override;

  // The debug file name, UUID and age of |module_snapshot|.
  void InitializeFromSnapshot(const ModuleSnapshot* module_snapshot);

  // The UUID goes into the record as its 16 raw bytes.
  void SetUUIDAndAge(const UUID& uuid, uint32_t age);
};

// The build-ID form: the signature debuggers match ELF build IDs by, then
// the build ID bytes.
class MinidumpModuleCodeViewRecordBuildIDWriter final
    : public MinidumpModuleCodeViewRecordWriter {
 public:
  MinidumpModuleCodeViewRecordBuildIDWriter();
  MinidumpModuleCodeViewRecordBuildIDWriter(
      const MinidumpModuleCodeViewRecordBuildIDWriter&) = delete;
  MinidumpModuleCodeViewRecordBuildIDWriter& operator=(
      const MinidumpModuleCodeViewRecordBuildIDWriter&) = delete;
  ~MinidumpModuleCodeViewRecordBuildIDWriter() override;

  // The record is a 4-byte signature followed directly by these bytes, with no length field; a
  // 20-byte build ID gives 24 bytes.
  void SetBuildID(const std::vector<uint8_t>& build_id) { build_id_ = build_id; }

 protected:
  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Copied in by SetBuildID and written out unchanged.
  std::vector<uint8_t> build_id_;
};

// An IMAGE_DEBUG_MISC record.
class MinidumpModuleMiscDebugRecordWriter final
    : public internal::MinidumpWritable {
 public:
  MinidumpModuleMiscDebugRecordWriter();
  MinidumpModuleMiscDebugRecordWriter(
      const MinidumpModuleMiscDebugRecordWriter&) = delete;
  MinidumpModuleMiscDebugRecordWriter& operator=(
      const MinidumpModuleMiscDebugRecordWriter&) = delete;
  ~MinidumpModuleMiscDebugRecordWriter() override;

  // Written as given into the DataType field.
  void SetDataType(uint32_t data_type) { image_debug_misc_.DataType = data_type; }

  // Stores |data| as bytes, or as its UTF-16 conversion when |utf16|.
  void SetData(const std::string& data, bool utf16);

 protected:
  bool Freeze() override;
  // The size is the 12-byte header plus the data and its terminator: "dbg" gives 12 + 4 narrow or
  // 12 + 8 in UTF-16, and Length carries the same total.
  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Holds the header fields; Unicode is 1 when the UTF-16 form was chosen and 0 otherwise.
  IMAGE_DEBUG_MISC image_debug_misc_;
  // Only one of data_ and data_utf16_ is written, chosen by the flag passed to SetData.
  std::string data_;
  std::u16string data_utf16_;
};

// One MINIDUMP_MODULE. Its record is written by the module list; the
// object places the name and debug records.
class MinidumpModuleWriter final : public internal::MinidumpWritable {
 public:
  MinidumpModuleWriter();
  MinidumpModuleWriter(const MinidumpModuleWriter&) = delete;
  MinidumpModuleWriter& operator=(const MinidumpModuleWriter&) = delete;
  ~MinidumpModuleWriter() override;

  // A snapshot size above 32 bits is written as 0xffffffff with one logged message; executables
  // get file type 1, shared libraries 2 and the dynamic loader 0.
  void InitializeFromSnapshot(const ModuleSnapshot* module_snapshot);

  // Valid after layout.
  const MINIDUMP_MODULE* MinidumpModule() const { return &module_; }

  // The name is written as a UTF-16 string outside the MINIDUMP_MODULE, and ModuleNameRva points
  // to it.
  void SetName(const std::string& name);
  void SetCodeViewRecord(
      std::unique_ptr<MinidumpModuleCodeViewRecordWriter> codeview_record);
  // When no misc record is set, MiscRecord keeps a zero size and RVA.
  void SetMiscDebugRecord(
      std::unique_ptr<MinidumpModuleMiscDebugRecordWriter> misc_debug_record);
  void SetImageBaseAddress(uint64_t image_base_address) {
    module_.BaseOfImage = image_base_address;
  }
  void SetImageSize(uint32_t image_size) { module_.SizeOfImage = image_size; }
  // time_t is narrowed to the 32-bit TimeDateStamp field, so 1234 is written as 1234.
  void SetTimestamp(time_t timestamp);
  // The four parts are packed in 16-bit pairs: 1, 2, 3, 4 gives dwFileVersionMS 0x00010002 and
  // dwFileVersionLS 0x00030004.
  void SetFileVersion(uint16_t version_0,
                      uint16_t version_1,
                      uint16_t version_2,
                      uint16_t version_3);
  void SetProductVersion(uint16_t version_0,
                         uint16_t version_1,
                         uint16_t version_2,
                         uint16_t version_3);
  void SetFileFlagsAndMask(uint32_t file_flags, uint32_t file_flags_mask);
  void SetFileType(uint32_t file_type) {
    module_.VersionInfo.dwFileType = file_type;
  }

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  // Each module's name comes before its CodeView record in the file, and both come before the next
  // module's name.
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Copied out by the module list through MinidumpModule(); its RVA and location fields are filled
  // during layout.
  MINIDUMP_MODULE module_;
  std::unique_ptr<internal::MinidumpUTF16StringWriter> name_;
  std::unique_ptr<MinidumpModuleCodeViewRecordWriter> codeview_record_;
  std::unique_ptr<MinidumpModuleMiscDebugRecordWriter> misc_debug_record_;
};

// The module list stream.
class MinidumpModuleListWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpModuleListWriter();
  MinidumpModuleListWriter(const MinidumpModuleListWriter&) = delete;
  MinidumpModuleListWriter& operator=(const MinidumpModuleListWriter&) = delete;
  ~MinidumpModuleListWriter() override;

  // One module writer is added for each snapshot, in vector order.
  void InitializeFromSnapshot(
      const std::vector<const ModuleSnapshot*>& module_snapshots);

  void AddModule(std::unique_ptr<MinidumpModuleWriter> module);

  MinidumpStreamType StreamType() const override;

 protected:
  // Stores the module count into the list header and fails when the count does not fit.
  bool Freeze() override;
  // A 4-byte count plus 108 bytes per module, so three modules take 4 + 3 * 108 = 328 bytes.
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  // The count is written first, then each module's MINIDUMP_MODULE in the order the modules were
  // added.
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  std::vector<std::unique_ptr<MinidumpModuleWriter>> modules_;
  MINIDUMP_MODULE_LIST module_list_base_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MODULE_WRITER_H_
