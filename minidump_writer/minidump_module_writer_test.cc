// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_module_writer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_writer/minidump_file_writer.h"
#include "snapshot/test_support/test_snapshots.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "util/file/string_file.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

// Three modules cover the build-ID form, the PDB 7.0 form with a name and with no name, and a size
// clamped to 32 bits.
TEST(MinidumpModuleListWriter, ModulesWithBuildIDAndPDBRecords) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  // A module with a build ID gets the "LEpB" CodeView form and not a PDB record.
  TestModuleSnapshot* app = snapshot.AddModule("/usr/bin/app");
  app->address = 0x555500000000;
  app->size = 0x4000;
  app->timestamp = 1234;
  app->module_type = ModuleSnapshot::kModuleTypeExecutable;
  app->file_version[0] = 1;
  app->file_version[1] = 2;
  app->file_version[2] = 3;
  app->file_version[3] = 4;
  app->source_version[0] = 5;
  app->source_version[3] = 6;
  app->build_id = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04,
                   0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,
                   0x0d, 0x0e, 0x0f, 0x10};
  TestModuleSnapshot* lib = snapshot.AddModule("libhuge.so");
  // This is one past the largest 32-bit value, so it is written as 0xffffffff and logs the single
  // expected message.
  lib->size = 0x100000000;
  lib->module_type = ModuleSnapshot::kModuleTypeSharedLibrary;
  lib->debug_file_name = "libhuge.pdb";
  ASSERT_TRUE(lib->uuid.InitializeFromString(
      "00112233-4455-6677-8899-aabbccddeeff"));
  lib->age = 3;
  // The loader has no build ID and no debug file name, yet still gets a 25-byte PDB 7.0 record.
  TestModuleSnapshot* loader = snapshot.AddModule("ld.so");
  loader->module_type = ModuleSnapshot::kModuleTypeDynamicLoader;

  // Captures messages logged while the file is written, so exactly the one range message can be
  // counted.
  LogCapture log;
  const std::string file = WriteMinidumpOf(snapshot);
  const std::vector<std::string> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("value 4294967296 out of range"), std::string::npos);

  const MINIDUMP_DIRECTORY* entry = FindStream(file, kMinidumpStreamTypeModuleList);
  ASSERT_TRUE(entry);
  // 4-byte module count plus three 108-byte MINIDUMP_MODULE records.
  ASSERT_EQ(entry->Location.DataSize, 4u + 3 * 108);
  const auto* list = RecordAtLocation<MINIDUMP_MODULE_LIST>(file, entry->Location);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->NumberOfModules, 3u);

  const MINIDUMP_MODULE& m0 = list->Modules[0];
  // Unary plus makes a copy of the field, so the macro does not bind a reference into the file
  // bytes.
  EXPECT_EQ(+m0.BaseOfImage, 0x555500000000u);
  EXPECT_EQ(m0.SizeOfImage, 0x4000u);
  EXPECT_EQ(m0.TimeDateStamp, 1234u);
  EXPECT_EQ(m0.CheckSum, 0u);
  EXPECT_EQ(UTF16StringAt(file, m0.ModuleNameRva), u"/usr/bin/app");
  // These two values are fixed constants, not taken from the snapshot.
  EXPECT_EQ(m0.VersionInfo.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(m0.VersionInfo.dwStrucVersion, 0x00010000u);
  EXPECT_EQ(m0.VersionInfo.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(m0.VersionInfo.dwFileVersionLS, 0x00030004u);
  // The product version comes from source_version {5, 0, 0, 6}, packed as 0x00050000 and
  // 0x00000006.
  EXPECT_EQ(m0.VersionInfo.dwProductVersionMS, 0x00050000u);
  EXPECT_EQ(m0.VersionInfo.dwProductVersionLS, 0x00000006u);
  // kModuleTypeExecutable maps to file type 1.
  EXPECT_EQ(m0.VersionInfo.dwFileType, 1u);
  // No misc record was set, so both its size and RVA stay zero.
  EXPECT_EQ(m0.MiscRecord.DataSize, 0u);
  EXPECT_EQ(m0.MiscRecord.Rva, 0u);
  // The build-ID record: "LEpB" and the bytes, no length field.
  ASSERT_EQ(m0.CvRecord.DataSize, 4u + 20);
  const auto* cv = static_cast<const uint8_t*>(
      BytesAt(file, m0.CvRecord.Rva, m0.CvRecord.DataSize));
  ASSERT_TRUE(cv);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cv), 4), "LEpB");
  // The 20 build ID bytes follow the 4-byte signature directly.
  EXPECT_EQ(memcmp(cv + 4, app->build_id.data(), 20), 0);

  const MINIDUMP_MODULE& m1 = list->Modules[1];
  EXPECT_EQ(m1.SizeOfImage, 0xffffffffu);
  EXPECT_EQ(m1.VersionInfo.dwFileType, 2u);
  // 25 = 4-byte signature + 16-byte UUID + 4-byte age + 1 terminator, plus the 11 name characters.
  ASSERT_EQ(m1.CvRecord.DataSize, 25u + strlen("libhuge.pdb"));
  const auto* pdb = RecordAtLocation<CodeViewRecordPDB70>(file, m1.CvRecord);
  ASSERT_TRUE(pdb);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pdb->signature), 4),
            "RSDS");
  // The UUID is compared as 16 raw bytes.
  EXPECT_EQ(memcmp(pdb->uuid, &lib->uuid, 16), 0);
  EXPECT_EQ(pdb->age, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pdb->pdb_name)),
            "libhuge.pdb");

  const MINIDUMP_MODULE& m2 = list->Modules[2];
  // The dynamic loader maps to file type 0.
  EXPECT_EQ(m2.VersionInfo.dwFileType, 0u);
  EXPECT_EQ(m2.CvRecord.DataSize, 25u);  // an empty debug file name

  // Each module's name and record follow the list, in module order.
  EXPECT_LT(m0.ModuleNameRva, m0.CvRecord.Rva);
  EXPECT_LT(m0.CvRecord.Rva, m1.ModuleNameRva);
  EXPECT_LT(m1.CvRecord.Rva, m2.ModuleNameRva);
  // All names and records come after the start of the module list itself.
  EXPECT_GT(m0.ModuleNameRva, entry->Location.Rva);
}

TEST(MinidumpModuleWriter, MiscDebugAndPDB20Records) {
  // Runs once with narrow data and once with UTF-16 data.
  for (bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16);
    MinidumpFileWriter file_writer;
    auto list = std::make_unique<MinidumpModuleListWriter>();
    auto module = std::make_unique<MinidumpModuleWriter>();
    module->SetName("m");
    auto misc = std::make_unique<MinidumpModuleMiscDebugRecordWriter>();
    misc->SetDataType(4);
    misc->SetData("dbg", utf16);
    module->SetMiscDebugRecord(std::move(misc));
    auto pdb20 = std::make_unique<MinidumpModuleCodeViewRecordPDB20Writer>();
    pdb20->SetPDBName("x.pdb");
    pdb20->SetTimestampAndAge(0x11223344, 5);
    module->SetCodeViewRecord(std::move(pdb20));
    list->AddModule(std::move(module));
    ASSERT_TRUE(file_writer.AddStream(std::move(list)));
    StringFile file;
    ASSERT_TRUE(file_writer.WriteEverything(&file));
    const auto* modules = StreamRecord<MINIDUMP_MODULE_LIST>(
        file.string(), kMinidumpStreamTypeModuleList);
    ASSERT_TRUE(modules);
    const MINIDUMP_MODULE& m = modules->Modules[0];

    // 16 fixed bytes plus "x.pdb" and its terminator.
    ASSERT_EQ(m.CvRecord.DataSize, 16u + 6);
    const auto* cv = RecordAtLocation<CodeViewRecordPDB20>(file.string(), m.CvRecord);
    ASSERT_TRUE(cv);
    EXPECT_EQ(cv->signature, CodeViewRecordPDB20::kSignature);
    // The offset field is left at zero.
    EXPECT_EQ(cv->offset, 0u);
    EXPECT_EQ(cv->timestamp, 0x11223344u);
    EXPECT_EQ(cv->age, 5u);

    // "dbg" with its terminator is 4 bytes, or 4 UTF-16 units of 2 bytes each.
    const size_t data_bytes = utf16 ? 8 : 4;
    ASSERT_EQ(m.MiscRecord.DataSize, 12 + data_bytes);
    const auto* misc_record =
        RecordAtLocation<IMAGE_DEBUG_MISC>(file.string(), m.MiscRecord);
    ASSERT_TRUE(misc_record);
    EXPECT_EQ(misc_record->DataType, 4u);
    EXPECT_EQ(misc_record->Length, 12 + data_bytes);
    EXPECT_EQ(misc_record->Unicode, utf16 ? 1 : 0);
    // The UTF-16 bytes are in little-endian order, each character followed by a zero byte, ending
    // in a 2-byte zero terminator.
    const char* expected = utf16 ? "d\0b\0g\0\0\0" : "dbg\0";
    EXPECT_EQ(memcmp(misc_record->Data, expected, data_bytes), 0);
  }
}

TEST(MinidumpUnloadedModuleListWriter, Entries) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  snapshot.unloaded_modules.emplace_back(0x1000, 0x2000, 7, 99, "a.so");
  // A size one past 32 bits is clamped to 0xffffffff and is the one logged message.
  snapshot.unloaded_modules.emplace_back(0x5000, 0x100000001, 0, 0, "b.so");
  LogCapture log;
  const std::string file = WriteMinidumpOf(snapshot);
  EXPECT_EQ(log.Messages().size(), 1u);
  const MINIDUMP_DIRECTORY* entry =
      FindStream(file, kMinidumpStreamTypeUnloadedModuleList);
  ASSERT_TRUE(entry);
  // A 12-byte header plus two 24-byte entries.
  ASSERT_EQ(entry->Location.DataSize, 12u + 2 * 24);
  const auto* list =
      RecordAtLocation<MINIDUMP_UNLOADED_MODULE_LIST>(file, entry->Location);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->SizeOfHeader, 12u);
  EXPECT_EQ(list->SizeOfEntry, 24u);
  ASSERT_EQ(list->NumberOfEntries, 2u);
  // The entries start right after the 12-byte header.
  const auto* modules =
      RecordsAt<MINIDUMP_UNLOADED_MODULE>(file, entry->Location.Rva + 12, 2);
  ASSERT_TRUE(modules);
  EXPECT_EQ(+modules[0].BaseOfImage, 0x1000u);
  EXPECT_EQ(modules[0].SizeOfImage, 0x2000u);
  EXPECT_EQ(modules[0].CheckSum, 7u);
  EXPECT_EQ(modules[0].TimeDateStamp, 99u);
  EXPECT_EQ(UTF16StringAt(file, modules[0].ModuleNameRva), u"a.so");
  EXPECT_EQ(modules[1].SizeOfImage, 0xffffffffu);
  EXPECT_EQ(UTF16StringAt(file, modules[1].ModuleNameRva), u"b.so");
}

TEST(MinidumpHandleDataWriter, TypeNamesAreShared) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  // "File" appears three times and index 3 has an empty type name.
  const char* types[] = {"File", "Socket", "File", "", "File"};
  for (uint32_t index = 0; index < 5; ++index) {
    HandleSnapshot handle;
    handle.type_name = types[index];
    handle.handle = 10 + index;
    handle.attributes = 1;
    handle.granted_access = 2;
    handle.handle_count = 3;
    handle.pointer_count = 4;
    snapshot.handles.push_back(handle);
  }
  const std::string file = WriteMinidumpOf(snapshot);
  const MINIDUMP_DIRECTORY* entry = FindStream(file, kMinidumpStreamTypeHandleData);
  ASSERT_TRUE(entry);
  // A 16-byte header plus five 32-byte descriptors.
  ASSERT_EQ(entry->Location.DataSize, 16u + 5 * 32);
  const auto* header =
      RecordAtLocation<MINIDUMP_HANDLE_DATA_STREAM>(file, entry->Location);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->SizeOfHeader, 16u);
  EXPECT_EQ(header->SizeOfDescriptor, 32u);
  ASSERT_EQ(header->NumberOfDescriptors, 5u);
  EXPECT_EQ(header->Reserved, 0u);
  const auto* handles =
      RecordsAt<MINIDUMP_HANDLE_DESCRIPTOR>(file, entry->Location.Rva + 16,
                                            5);
  ASSERT_TRUE(handles);
  EXPECT_EQ(handles[0].TypeNameRva, handles[2].TypeNameRva);
  EXPECT_EQ(handles[0].TypeNameRva, handles[4].TypeNameRva);
  EXPECT_NE(handles[0].TypeNameRva, handles[1].TypeNameRva);
  // An empty type name gets no string and an RVA of zero.
  EXPECT_EQ(handles[3].TypeNameRva, 0u);
  EXPECT_EQ(UTF16StringAt(file, handles[0].TypeNameRva), u"File");
  EXPECT_EQ(UTF16StringAt(file, handles[1].TypeNameRva), u"Socket");
  // Strings in name order, right after the record.
  EXPECT_EQ(handles[0].TypeNameRva, entry->Location.Rva + 16 + 5 * 32);
  // "File" sorts before "Socket", so its string comes first.
  EXPECT_LT(handles[0].TypeNameRva, handles[1].TypeNameRva);
  EXPECT_EQ(+handles[1].Handle, 11u);
  EXPECT_EQ(handles[1].ObjectNameRva, 0u);
  EXPECT_EQ(handles[1].Attributes, 1u);
  EXPECT_EQ(handles[1].GrantedAccess, 2u);
  EXPECT_EQ(handles[1].HandleCount, 3u);
  EXPECT_EQ(handles[1].PointerCount, 4u);
}

TEST(MinidumpMemoryInfoListWriter, CopiesRegionsInOrder) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  // Two regions, each 0x1000 bytes, with a gap between them.
  for (uint64_t base : {0x1000, 0x3000}) {
    MINIDUMP_MEMORY_INFO info = {};
    info.BaseAddress = base;
    info.AllocationBase = base;
    info.RegionSize = 0x1000;
    info.State = 0x1000;
    info.Protect = 0x4;
    info.Type = 0x20000;
    snapshot.memory_map.push_back(
        std::make_unique<TestMemoryMapRegionSnapshot>(info));
  }
  const std::string file = WriteMinidumpOf(snapshot);
  const MINIDUMP_DIRECTORY* entry =
      FindStream(file, kMinidumpStreamTypeMemoryInfoList);
  ASSERT_TRUE(entry);
  // A 16-byte header plus two 48-byte entries.
  ASSERT_EQ(entry->Location.DataSize, 16u + 2 * 48);
  const auto* header =
      RecordAtLocation<MINIDUMP_MEMORY_INFO_LIST>(file, entry->Location);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->SizeOfHeader, 16u);
  EXPECT_EQ(header->SizeOfEntry, 48u);
  EXPECT_EQ(+header->NumberOfEntries, 2u);
  const auto* infos =
      RecordsAt<MINIDUMP_MEMORY_INFO>(file, entry->Location.Rva + 16, 2);
  ASSERT_TRUE(infos);
  // The first entry matches the snapshot's record byte for byte.
  EXPECT_EQ(memcmp(&infos[0], &snapshot.memory_map[0]->AsMinidumpMemoryInfo(), 48),
            0);
  EXPECT_EQ(+infos[1].BaseAddress, 0x3000u);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
