// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/process_snapshot_minidump.h"

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/cpu_context.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/memory_map_region_snapshot.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/minidump/test_support/minidump_file_builder.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/system_snapshot.h"
#include "snapshot/thread_snapshot.h"
#include "snapshot/user_minidump_stream.h"
#include "util/file/string_file.h"

namespace wrenfold {
namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

// Report and client IDs as text; FullFile compares UUID::ToString output with these, so they must
// be in the lowercase hyphenated form that ToString produces.
constexpr char kReportID[] = "01234567-89ab-cdef-0123-456789abcdef";
constexpr char kClientID[] = "fedcba98-7654-3210-fedc-ba9876543210";

// Reads the whole range through ReadMemorySnapshotBytes; a failed read is recorded as a non-fatal
// test failure and the vector is returned as the call left it.
std::vector<uint8_t> BytesOf(const MemorySnapshot* memory) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadMemorySnapshotBytes(*memory, &bytes));
  return bytes;
}

// The characters of |text| as bytes, with no terminating NUL; used both for file content and for
// expected values.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Appends every key and value string first, then a counted list of entries holding those strings'
// RVAs, keeping |entries| in order. The returned location is what a simple_annotations field
// holds. Keys are not checked for repeats here; the duplicate-key case makes one by patching.
MINIDUMP_LOCATION_DESCRIPTOR AppendDictionary(
    MinidumpFileBuilder* builder,
    const std::vector<std::pair<std::string, std::string>>& entries) {
  // Each record holds only two RVAs, so the strings must already be in the file before the list is
  // appended.
  std::vector<MinidumpSimpleStringDictionaryEntry> records;
  for (const auto& [key, value] : entries) {
    MinidumpSimpleStringDictionaryEntry record;
    record.key = builder->AppendUTF8String(key);
    record.value = builder->AppendUTF8String(value);
    records.push_back(record);
  }
  return builder->AppendCountedList(records);
}

// A full AMD64 context in which a few registers hold distinct marker values, so FullFile can check
// that each one reaches the CPUContext.
std::vector<uint8_t> AMD64Context(uint64_t rip, uint64_t rsp) {
  MinidumpContextAMD64 context = {};
  // With the full-context flags set, the reader accepts this as an x86-64 record; the damaged-file
  // case that swaps in the x86 flags expects it to be rejected.
  context.context_flags = kMinidumpContextAMD64All;
  context.rip = rip;
  context.rsp = rsp;
  context.rax = 0x1111;
  context.r15 = 0xf15;
  context.eflags = 0x246;
  context.cs = 0x33;
  // FullFile expects dr6 and dr7 to come back also as dr4 and dr5.
  context.dr6 = 6;
  context.dr7 = 7;
  context.fxsave[0] = 0x7f;  // fcw low byte
  // This is the last of the 512 fxsave bytes; FullFile reads it back as available[47], the last of
  // the 48 bytes that follow the register areas.
  context.fxsave[511] = 0xa5;
  // The record is copied out as raw bytes so the builder can append it like any other blob.
  std::vector<uint8_t> bytes(sizeof(context));
  memcpy(bytes.data(), &context, sizeof(context));
  return bytes;
}

// Offsets of the fields that the hostile-file cases damage.
struct Layout {
  // File offsets, recorded while building, of the structures that the damaged-file cases patch;
  // each stays zero until BuildFullFile sets it. Here it is the start of the extension info
  // stream's data, whose first four bytes are its version.
  uint32_t wrenfold_info = 0;
  // The process dictionary's counted list: a 4-byte count at +0, then 8-byte entries of key RVA
  // and value RVA, so the first key RVA is at +4 and the second at +12.
  uint32_t process_dictionary = 0;
  // The module link list: a count, then 12-byte links (a 4-byte module index and an 8-byte
  // location), so the second link's index is at +16.
  uint32_t module_links = 0;
  // Module 0's annotation info, with its version at +0, the string list RVA at +8 and the
  // annotation object list RVA at +24.
  uint32_t module_info_0 = 0;
  // The module list's count, which is followed by the MINIDUMP_MODULE records.
  uint32_t module_list = 0;
  // Module 0's CvRecord descriptor, with DataSize at +0 and Rva at +4.
  uint32_t module_0_cv = 0;
  // The thread list's count; the first thread's ThreadContext DataSize lies at +44 and its Rva at
  // +48.
  uint32_t thread_list = 0;
  uint32_t thread_name_list = 0;
  // The memory list's count, followed by 16-byte descriptors: an 8-byte start, then DataSize at +8
  // and Rva at +12.
  uint32_t memory_list = 0;
  // The memory info list header: SizeOfHeader at +0, SizeOfEntry at +4 and a 64-bit entry count at
  // +8.
  uint32_t memory_info_list = 0;
  uint32_t exception = 0;
};

// A file like the handler writes for an x86-64 process: every stream the
// reader interprets, with annotations, three modules (one per CodeView form)
// and two named threads.
std::string BuildFullFile(Layout* layout) {
  // The header's time stamp is what SnapshotTime reports; FullFile expects 1700000000 seconds and
  // no microseconds.
  MinidumpFileBuilder builder;
  builder.set_time_date_stamp(1700000000);

  // Module annotations.
  MinidumpModuleWrenfoldInfo info_0 = {};
  // Setting this version to zero is the "module info version" case.
  info_0.version = MinidumpModuleWrenfoldInfo::kVersion;
  // A counted list of RVAs to UTF-8 strings, read back in order as AnnotationsVector {"one",
  // "two"}.
  info_0.list_annotations = builder.AppendCountedList(std::vector<RVA>{
      builder.AppendUTF8String("one"), builder.AppendUTF8String("two")});
  info_0.simple_annotations = AppendDictionary(&builder, {{"mk", "mv"}});
  // Each object is {name RVA, type, a zero field, value RVA}. One has a value, one has value RVA
  // 0, and one points at an empty byte array; FullFile expects the last two both to give an empty
  // value.
  std::vector<MinidumpAnnotation> objects(3);
  objects[0] = {builder.AppendUTF8String("text"), 1, 0,
                builder.AppendByteArray(Bytes("value"))};
  objects[1] = {builder.AppendUTF8String("absent"), 0x8001, 0, 0};
  objects[2] = {builder.AppendUTF8String("empty"), 1, 0,
                builder.AppendByteArray({})};
  info_0.annotation_objects = builder.AppendCountedList(objects);
  // Appended as a plain blob; only the links below say which module it belongs to.
  MINIDUMP_LOCATION_DESCRIPTOR info_0_location =
      builder.AppendLocation(&info_0, sizeof(info_0));
  layout->module_info_0 = info_0_location.Rva;

  // Only annotation objects; the list and dictionary descriptors stay zeroed.
  MinidumpModuleWrenfoldInfo info_2 = {};
  info_2.version = MinidumpModuleWrenfoldInfo::kVersion;
  info_2.annotation_objects = builder.AppendCountedList(std::vector<MinidumpAnnotation>{
      {builder.AppendUTF8String("only"), 2, 0, builder.AppendByteArray({9})}});
  MINIDUMP_LOCATION_DESCRIPTOR info_2_location =
      builder.AppendLocation(&info_2, sizeof(info_2));

  // Links for modules 0 and 2, and one for a module that does not exist.
  MINIDUMP_LOCATION_DESCRIPTOR links = builder.AppendCountedList(
      std::vector<MinidumpModuleWrenfoldInfoLink>{
          {0, info_0_location}, {2, info_2_location}, {7, info_2_location}});
  // Module 1 has no link, so it has no annotations. The link for index 7 names no module, and the
  // file still loads, so such a link is passed over.
  layout->module_links = links.Rva;

  // Extension info.
  MinidumpWrenfoldInfo info = {};
  // The "extension info version" case patches this field to 2 to make the read fail.
  info.version = MinidumpWrenfoldInfo::kVersion;
  EXPECT_TRUE(info.report_id.InitializeFromString(kReportID));
  EXPECT_TRUE(info.client_id.InitializeFromString(kClientID));
  info.simple_annotations =
      AppendDictionary(&builder, {{"prod", "wren"}, {"ver", "1.0"}});
  // Saved so the dictionary cases can patch its count, its first key RVA and the length of that
  // key string.
  layout->process_dictionary = info.simple_annotations.Rva;
  // Module annotations are reached only through this list of links from the extension info.
  info.module_list = links;
  // Surfaced as System()->AddressMask(); ExtensionInfoOfOlderSizes shows that it is read only when
  // the stream is at least 64 bytes.
  info.address_mask = 0xff00000000000000;
  // AddStreamData writes the data and a directory entry; the returned location's Rva is the data's
  // offset.
  layout->wrenfold_info =
      builder.AddStreamData(kMinidumpStreamTypeWrenfoldInfo, &info, sizeof(info)).Rva;

  // Misc info, the version with build strings.
  MINIDUMP_MISC_INFO_4 misc = {};
  // MiscInfoVersions shows that the stream's size decides which fields are read; this is the size
  // that includes the build strings.
  misc.SizeOfInfo = sizeof(misc);
  misc.Flags1 = 0x147;
  misc.ProcessId = 1234;
  misc.ProcessCreateTime = 1699999000;
  misc.ProcessUserTime = 7;
  misc.ProcessKernelTime = 3;
  // OSVersionFull is the text before the first semicolon, so FullFile expects "Linux 6.1.0 #1
  // SMP".
  const std::u16string build = u"Linux 6.1.0 #1 SMP; x86_64";
  // Copies UTF-16 code units, two bytes each, with no terminator; the rest of the zero-initialized
  // array ends the string.
  memcpy(misc.BuildString, build.data(), build.size() * 2);
  builder.AddStreamData(kMinidumpStreamTypeMiscInfo, &misc, sizeof(misc));

  // System info.
  MINIDUMP_SYSTEM_INFO system = {};
  system.ProcessorArchitecture = kMinidumpCPUArchitectureAMD64;
  // The revision surfaces as CPURevision, and NumberOfProcessors as CPUCount.
  system.ProcessorLevel = 6;
  system.ProcessorRevision = 0x5503;
  system.NumberOfProcessors = 8;
  // A workstation product type makes OSServer false; SystemInfoMappings checks the server value.
  system.ProductType = kMinidumpOSTypeWorkstation;
  // MajorVersion, MinorVersion and BuildNumber come back from OSVersion as major, minor and
  // bugfix, and the CSD string as build.
  system.MajorVersion = 6;
  system.MinorVersion = 1;
  system.BuildNumber = 55;
  system.PlatformId = kMinidumpOSLinux;
  system.CSDVersionRva = builder.AppendUTF16String(u"#1 SMP PREEMPT");
  builder.AddStreamData(kMinidumpStreamTypeSystemInfo, &system, sizeof(system));

  // Modules, one per CodeView form.
  std::vector<MINIDUMP_MODULE> modules(3);
  // Every module starts zeroed with the fixed-file-info signature set, so the version words below
  // are taken as present.
  for (MINIDUMP_MODULE& module : modules) {
    module = {};
    module.VersionInfo.dwSignature = VS_FFI_SIGNATURE;
  }
  modules[0].BaseOfImage = 0x400000;
  modules[0].SizeOfImage = 0x3000;
  modules[0].TimeDateStamp = 5;
  modules[0].ModuleNameRva = builder.AppendUTF16String(u"/usr/bin/app");
  // Each MS or LS word holds two 16-bit parts, high part first: 0x00010002 and 0x00030004 read
  // back as file version 1, 2, 3, 4.
  modules[0].VersionInfo.dwFileVersionMS = 0x00010002;
  modules[0].VersionInfo.dwFileVersionLS = 0x00030004;
  // The product version words come back through SourceVersion as 5, 6, 7, 8.
  modules[0].VersionInfo.dwProductVersionMS = 0x00050006;
  modules[0].VersionInfo.dwProductVersionLS = 0x00070008;
  // VFT_APP maps to an executable, VFT_DLL (module 1) to a shared library, and 7 (module 2) to
  // unknown.
  modules[0].VersionInfo.dwFileType = VFT_APP;
  // PDB70 layout: a 4-byte signature, a 16-byte GUID and a 4-byte age, then a NUL-terminated name,
  // here 24 + 9 + 1 = 34 bytes. The damaged cases cut it to 3 bytes (no signature), 24 (no name)
  // and 30 (a name without its NUL).
  std::vector<uint8_t> pdb70(4 + 16 + 4);
  const uint32_t pdb70_signature = CodeViewRecordPDB70::kSignature;
  memcpy(pdb70.data(), &pdb70_signature, 4);
  // GUID bytes 0x10 through 0x1f. FullFile expects "13121110-1514-1716-..." because the first
  // three fields are read little-endian and the last eight bytes in order.
  for (size_t i = 0; i < 16; ++i) {
    pdb70[4 + i] = static_cast<uint8_t>(0x10 + i);
  }
  const uint32_t age = 9;
  // The age sits right after the GUID at offset 20, and reads back as 9.
  memcpy(pdb70.data() + 20, &age, 4);
  for (char c : std::string("app.debug")) {
    pdb70.push_back(static_cast<uint8_t>(c));
  }
  pdb70.push_back(0);
  modules[0].CvRecord = builder.AppendLocation(pdb70);

  modules[1].BaseOfImage = 0x7f0000000000;
  modules[1].SizeOfImage = 0x10000;
  modules[1].ModuleNameRva = builder.AppendUTF16String(u"libc.so.6");
  modules[1].VersionInfo.dwFileType = VFT_DLL;
  // The first four bytes are overwritten by the signature. BuildID() is everything after it: de ad
  // be ef 01 02.
  std::vector<uint8_t> build_id = {0, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 1, 2};
  const uint32_t build_id_signature = CodeViewRecordBuildID::kSignature;
  memcpy(build_id.data(), &build_id_signature, 4);
  modules[1].CvRecord = builder.AppendLocation(build_id);

  modules[2].BaseOfImage = 0x7f0000100000;
  modules[2].SizeOfImage = 0x2000;
  modules[2].ModuleNameRva = builder.AppendUTF16String(u"libold.so");
  modules[2].VersionInfo.dwFileType = 7;
  // The same layout under the older signature, giving build ID aa bb.
  std::vector<uint8_t> legacy_id = {0, 0, 0, 0, 0xaa, 0xbb};
  const uint32_t legacy_signature = CodeViewRecordBuildID::kLegacySignature;
  memcpy(legacy_id.data(), &legacy_signature, 4);
  modules[2].CvRecord = builder.AppendLocation(legacy_id);
  const MINIDUMP_LOCATION_DESCRIPTOR module_list =
      builder.AppendCountedList(modules);
  builder.AddStream(kMinidumpStreamTypeModuleList, module_list);
  layout->module_list = module_list.Rva;
  // Skips the module list's 4-byte count, then adds the field offset, to reach module 0's CvRecord
  // descriptor.
  layout->module_0_cv = module_list.Rva + 4 + offsetof(MINIDUMP_MODULE, CvRecord);

  // Memory info.
  std::vector<uint8_t> memory_info(sizeof(MINIDUMP_MEMORY_INFO_LIST) +
                                   2 * sizeof(MINIDUMP_MEMORY_INFO));
  // The header is followed directly by the entries; the damaged cases patch SizeOfEntry and the
  // 64-bit NumberOfEntries.
  MINIDUMP_MEMORY_INFO_LIST info_list = {};
  info_list.SizeOfHeader = sizeof(MINIDUMP_MEMORY_INFO_LIST);
  info_list.SizeOfEntry = sizeof(MINIDUMP_MEMORY_INFO);
  info_list.NumberOfEntries = 2;
  memcpy(memory_info.data(), &info_list, sizeof(info_list));
  for (int i = 0; i < 2; ++i) {
    MINIDUMP_MEMORY_INFO region = {};
    // Regions at 0x10000 and 0x20000, each 0x1000 bytes; FullFile checks the second region's base
    // and protection.
    region.BaseAddress = 0x10000 * (i + 1);
    region.RegionSize = 0x1000;
    region.Protect = 4;
    memcpy(memory_info.data() + sizeof(info_list) + i * sizeof(region),
           &region,
           sizeof(region));
  }
  layout->memory_info_list =
      builder.AddStreamData(kMinidumpStreamTypeMemoryInfoList,
                            memory_info.data(),
                            memory_info.size())
          .Rva;

  // Threads with their contexts and stacks, and their names.
  std::vector<MINIDUMP_MEMORY_DESCRIPTOR> ranges(4);
  // Ranges 0 and 1 also serve as the two threads' stacks, and all four are in the memory list.
  // Each of those locations is therefore referenced twice, which OverlappingRangesAreBounded shows
  // is accepted.
  ranges[0].StartOfMemoryRange = 0x7000;
  ranges[0].Memory = builder.AppendLocation(Bytes("stack-of-main..."));
  ranges[1].StartOfMemoryRange = 0x8000;
  ranges[1].Memory = builder.AppendLocation(Bytes("worker.."));
  ranges[2].StartOfMemoryRange = 0x9000;
  ranges[2].Memory = builder.AppendLocation(Bytes("heap"));
  ranges[3].StartOfMemoryRange = 0xa000;
  // A zero-length range; it must still load and report Size() 0.
  ranges[3].Memory = builder.AppendLocation(nullptr, 0);

  std::vector<MINIDUMP_THREAD> threads(2);
  for (size_t i = 0; i < threads.size(); ++i) {
    threads[i] = {};
    // Thread IDs 100 and 101, priorities 20 and 21, and TEBs 0x5000 and 0x5001, which come back as
    // ThreadSpecificDataAddress.
    threads[i].ThreadId = static_cast<uint32_t>(100 + i);
    threads[i].SuspendCount = 0;
    threads[i].Priority = static_cast<uint32_t>(20 + i);
    threads[i].Teb = 0x5000 + i;
    threads[i].Stack = ranges[i];
    // The instruction pointer differs per thread, and rsp points 8 bytes into the thread's stack,
    // so thread 1 has rip 0x401001 and rsp 0x8008.
    threads[i].ThreadContext = builder.AppendLocation(
        AMD64Context(0x401000 + i, ranges[i].StartOfMemoryRange + 8));
  }
  const MINIDUMP_LOCATION_DESCRIPTOR thread_list =
      builder.AppendCountedList(threads);
  builder.AddStream(kMinidumpStreamTypeThreadList, thread_list);
  layout->thread_list = thread_list.Rva;

  // Each entry is {thread ID, UTF-16 name RVA}. Thread 100 is named twice; FullFile expects the
  // first name to be kept and the later one not to fail the read.
  std::vector<MINIDUMP_THREAD_NAME> names(3);
  names[0] = {100, builder.AppendUTF16String(u"main")};
  names[1] = {101, builder.AppendUTF16String(u"worker")};
  names[2] = {100, builder.AppendUTF16String(u"second name")};
  const MINIDUMP_LOCATION_DESCRIPTOR name_list = builder.AppendCountedList(names);
  builder.AddStream(kMinidumpStreamTypeThreadNameList, name_list);
  layout->thread_name_list = name_list.Rva;

  // Exception on the worker.
  MINIDUMP_EXCEPTION_STREAM exception = {};
  // The exception names the worker thread. Its context record is separate from that thread's own
  // context.
  exception.ThreadId = 101;
  exception.ExceptionRecord.ExceptionCode = 11;
  exception.ExceptionRecord.ExceptionFlags = 1;
  exception.ExceptionRecord.ExceptionAddress = 0xdead;
  // Codes() returns only NumberParameters entries, so FullFile expects 11 and 0xdead and never the
  // third value.
  exception.ExceptionRecord.NumberParameters = 2;
  exception.ExceptionRecord.ExceptionInformation[0] = 11;
  exception.ExceptionRecord.ExceptionInformation[1] = 0xdead;
  exception.ExceptionRecord.ExceptionInformation[2] = 0x99;  // unused
  exception.ThreadContext =
      builder.AppendLocation(AMD64Context(0x401234, 0x8008));
  layout->exception =
      builder.AddStreamData(kMinidumpStreamTypeException, &exception, sizeof(exception))
          .Rva;

  // Streams of other writers: one collected, the product's own range not.
  builder.AddStreamData(0x10000, "abc", 3);
  builder.AddStreamData(kMinidumpStreamTypeWrenfoldInfo - 1, "d", 1);
  builder.AddStreamData(kMinidumpStreamTypeWrenfoldLastReservedStream, "e", 1);
  builder.AddStreamData(0x57460002, "f", 1);

  // The memory list reuses the stack locations and is written after the thread list.
  const MINIDUMP_LOCATION_DESCRIPTOR memory_list = builder.AppendCountedList(ranges);
  builder.AddStream(kMinidumpStreamTypeMemoryList, memory_list);
  layout->memory_list = memory_list.Rva;

  // Finish writes the stream directory after all data, at the very end, so every prefix of the
  // file lacks some of it.
  return builder.Finish();
}

// Reads |bytes|; returns whether Initialize succeeded and the log it wrote.
bool ReadFile(const std::string& bytes,
              ProcessSnapshotMinidump* snapshot,
              std::string* log = nullptr) {
  // An in-memory reader over |bytes| that can seek, as Initialize requires.
  StringFile file;
  file.SetString(bytes);
  // Stderr is captured only around Initialize, so |log| holds just the reader's own lines; the
  // one-line checks rely on this.
  testing::internal::CaptureStderr();
  const bool ok = snapshot->Initialize(&file);
  const std::string captured = testing::internal::GetCapturedStderr();
  if (log) {
    *log = captured;
  }
  return ok;
}

// Walks the directory from the header's StreamDirectoryRva. Each entry is a 4-byte type followed
// by its location, and the first entry of |type| wins. It trusts the header as the builder wrote
// it, and on a miss returns 0 and records a failure.
size_t DirectoryEntryOffset(const std::string& file, uint32_t type) {
  MINIDUMP_HEADER header;
  memcpy(&header, file.data(), sizeof(header));
  for (uint32_t i = 0; i < header.NumberOfStreams; ++i) {
    const size_t offset = header.StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY);
    uint32_t entry_type;
    memcpy(&entry_type, file.data() + offset, sizeof(entry_type));
    if (entry_type == type) {
      return offset;
    }
  }
  ADD_FAILURE() << "no stream of type " << type;
  return 0;
}

// The +4 skips the entry's StreamType, so this overwrites the location's DataSize.
void PatchStreamSize(std::string* file, uint32_t type, uint32_t size) {
  PatchAt(file, DirectoryEntryOffset(*file, type) + 4, size);
}

// A header and an empty directory. Every accessor gives its empty default rather than failing.
TEST(ProcessSnapshotMinidump, FileWithoutStreams) {
  MinidumpFileBuilder builder;
  builder.set_time_date_stamp(42);
  ProcessSnapshotMinidump snapshot;
  ASSERT_TRUE(ReadFile(builder.Finish(), &snapshot));

  // With no misc info stream there is no process ID, and -1 is reported.
  EXPECT_EQ(snapshot.ProcessID(), -1);
  timeval time;
  snapshot.SnapshotTime(&time);
  EXPECT_EQ(time.tv_sec, 42);
  EXPECT_EQ(time.tv_usec, 0);
  snapshot.ProcessStartTime(&time);
  EXPECT_EQ(time.tv_sec, 0);
  UUID id;
  // The ID is set to a fresh random value first, so the checks prove that ReportID and ClientID
  // overwrite it with zeros.
  id.InitializeWithNew();
  snapshot.ReportID(&id);
  EXPECT_EQ(id, UUID());
  snapshot.ClientID(&id);
  EXPECT_EQ(id, UUID());
  EXPECT_TRUE(snapshot.AnnotationsSimpleMap().empty());
  EXPECT_TRUE(snapshot.Modules().empty());
  EXPECT_TRUE(snapshot.Threads().empty());
  EXPECT_TRUE(snapshot.ExtraMemory().empty());
  EXPECT_TRUE(snapshot.MemoryMap().empty());
  EXPECT_EQ(snapshot.Exception(), nullptr);
  EXPECT_EQ(snapshot.Memory(), nullptr);
  // System() is non-null even with no system info stream, and reports an unknown architecture and
  // zero CPUs.
  ASSERT_NE(snapshot.System(), nullptr);
  EXPECT_EQ(snapshot.System()->GetCPUArchitecture(), kCPUArchitectureUnknown);
  EXPECT_EQ(snapshot.System()->CPUCount(), 0);
}

TEST(ProcessSnapshotMinidump, FullFile) {
  Layout layout;
  ProcessSnapshotMinidump snapshot;
  std::string log;
  // The log is printed only when the read fails, to show why.
  ASSERT_TRUE(ReadFile(BuildFullFile(&layout), &snapshot, &log)) << log;

  EXPECT_EQ(snapshot.ProcessID(), 1234);
  timeval time, user, system_time;
  snapshot.SnapshotTime(&time);
  EXPECT_EQ(time.tv_sec, 1700000000);
  snapshot.ProcessStartTime(&time);
  EXPECT_EQ(time.tv_sec, 1699999000);
  snapshot.ProcessCPUTimes(&user, &system_time);
  EXPECT_EQ(user.tv_sec, 7);
  EXPECT_EQ(system_time.tv_sec, 3);

  UUID id;
  snapshot.ReportID(&id);
  EXPECT_EQ(id.ToString(), kReportID);
  snapshot.ClientID(&id);
  EXPECT_EQ(id.ToString(), kClientID);
  EXPECT_THAT(snapshot.AnnotationsSimpleMap(),
              ElementsAre(Pair("prod", "wren"), Pair("ver", "1.0")));

  const SystemSnapshot* system = snapshot.System();
  EXPECT_EQ(system->GetCPUArchitecture(), kCPUArchitectureX86_64);
  EXPECT_EQ(system->CPURevision(), 0x5503u);
  EXPECT_EQ(system->CPUCount(), 8);
  EXPECT_EQ(system->CPUVendor(), "");
  EXPECT_EQ(system->GetOperatingSystem(), SystemSnapshot::kOperatingSystemLinux);
  EXPECT_FALSE(system->OSServer());
  int major, minor, bugfix;
  std::string build;
  system->OSVersion(&major, &minor, &bugfix, &build);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(bugfix, 55);
  EXPECT_EQ(build, "#1 SMP PREEMPT");
  EXPECT_EQ(system->OSVersionFull(), "Linux 6.1.0 #1 SMP");
  EXPECT_EQ(system->AddressMask(), 0xff00000000000000u);

  const auto modules = snapshot.Modules();
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0]->Name(), "/usr/bin/app");
  EXPECT_EQ(modules[0]->Address(), 0x400000u);
  EXPECT_EQ(modules[0]->Size(), 0x3000u);
  EXPECT_EQ(modules[0]->Timestamp(), 5);
  EXPECT_EQ(modules[0]->GetModuleType(), ModuleSnapshot::kModuleTypeExecutable);
  uint16_t v[4];
  modules[0]->FileVersion(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_THAT(v, ElementsAre(1, 2, 3, 4));
  modules[0]->SourceVersion(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_THAT(v, ElementsAre(5, 6, 7, 8));
  UUID uuid;
  uint32_t age;
  modules[0]->UUIDAndAge(&uuid, &age);
  // The byte order is explained where the GUID is built.
  EXPECT_EQ(uuid.ToString(), "13121110-1514-1716-1819-1a1b1c1d1e1f");
  EXPECT_EQ(age, 9u);
  EXPECT_EQ(modules[0]->DebugFileName(), "app.debug");
  EXPECT_TRUE(modules[0]->BuildID().empty());
  EXPECT_THAT(modules[0]->AnnotationsVector(), ElementsAre("one", "two"));
  EXPECT_THAT(modules[0]->AnnotationsSimpleMap(), ElementsAre(Pair("mk", "mv")));
  EXPECT_THAT(modules[0]->AnnotationObjects(),
              ElementsAre(AnnotationSnapshot("text", 1, Bytes("value")),
                          AnnotationSnapshot("absent", 0x8001, {}),
                          AnnotationSnapshot("empty", 1, {})));

  // Both build-ID signatures give the bytes after the signature.
  EXPECT_EQ(modules[1]->Name(), "libc.so.6");
  EXPECT_EQ(modules[1]->GetModuleType(), ModuleSnapshot::kModuleTypeSharedLibrary);
  EXPECT_THAT(modules[1]->BuildID(), ElementsAre(0xde, 0xad, 0xbe, 0xef, 1, 2));
  EXPECT_EQ(modules[1]->DebugFileName(), "");
  EXPECT_TRUE(modules[1]->AnnotationObjects().empty());
  EXPECT_EQ(modules[2]->GetModuleType(), ModuleSnapshot::kModuleTypeUnknown);
  EXPECT_THAT(modules[2]->BuildID(), ElementsAre(0xaa, 0xbb));
  EXPECT_THAT(modules[2]->AnnotationObjects(),
              ElementsAre(AnnotationSnapshot("only", 2, {9})));

  const auto threads = snapshot.Threads();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0]->ThreadID(), 100u);
  EXPECT_EQ(threads[0]->ThreadName(), "main");  // the first name wins
  EXPECT_EQ(threads[0]->Priority(), 20);
  EXPECT_EQ(threads[0]->ThreadSpecificDataAddress(), 0x5000u);
  EXPECT_EQ(threads[1]->ThreadID(), 101u);
  EXPECT_EQ(threads[1]->ThreadName(), "worker");
  const CPUContext* context = threads[1]->Context();
  ASSERT_EQ(context->architecture, kCPUArchitectureX86_64);
  EXPECT_EQ(context->x86_64->rip, 0x401001u);
  EXPECT_EQ(context->x86_64->rsp, 0x8008u);
  EXPECT_EQ(context->x86_64->rax, 0x1111u);
  EXPECT_EQ(context->x86_64->r15, 0xf15u);
  EXPECT_EQ(context->x86_64->rflags, 0x246u);
  EXPECT_EQ(context->x86_64->cs, 0x33);
  // These are the dr6 and dr7 values that AMD64Context set.
  EXPECT_EQ(context->x86_64->dr4, 6u);
  EXPECT_EQ(context->x86_64->dr5, 7u);
  EXPECT_EQ(context->x86_64->fxsave.fcw, 0x7f);
  EXPECT_EQ(context->x86_64->fxsave.available[47], 0xa5);
  EXPECT_EQ(threads[0]->Stack()->Address(), 0x7000u);
  EXPECT_EQ(BytesOf(threads[0]->Stack()), Bytes("stack-of-main..."));
  // The memory list's ranges are exposed through the snapshot's ExtraMemory, not through a
  // thread's.
  EXPECT_TRUE(threads[0]->ExtraMemory().empty());

  const auto memory = snapshot.ExtraMemory();
  // All four descriptors are kept, including the two that are also stacks and the empty one.
  ASSERT_EQ(memory.size(), 4u);
  EXPECT_EQ(memory[0]->Address(), 0x7000u);
  EXPECT_EQ(BytesOf(memory[1]), Bytes("worker.."));
  EXPECT_EQ(memory[2]->Address(), 0x9000u);
  EXPECT_EQ(BytesOf(memory[2]), Bytes("heap"));
  EXPECT_EQ(memory[3]->Address(), 0xa000u);
  EXPECT_EQ(memory[3]->Size(), 0u);

  const auto regions = snapshot.MemoryMap();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[1]->AsMinidumpMemoryInfo().BaseAddress, 0x20000u);
  EXPECT_EQ(regions[1]->AsMinidumpMemoryInfo().Protect, 4u);

  const ExceptionSnapshot* exception = snapshot.Exception();
  ASSERT_NE(exception, nullptr);
  EXPECT_EQ(exception->ThreadID(), 101u);
  EXPECT_EQ(exception->Exception(), 11u);
  EXPECT_EQ(exception->ExceptionInfo(), 1u);
  EXPECT_EQ(exception->ExceptionAddress(), 0xdeadu);
  EXPECT_THAT(exception->Codes(), ElementsAre(11u, 0xdeadu));
  EXPECT_EQ(exception->Context()->x86_64->rip, 0x401234u);

  const auto streams = snapshot.CustomMinidumpStreams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]->stream_type(), 0x10000u);
  EXPECT_EQ(streams[0]->data(), Bytes("abc"));
  // The second stream is the type just below the product's own range; the other two product-range
  // types are absent.
  EXPECT_EQ(streams[1]->stream_type(), kMinidumpStreamTypeWrenfoldInfo - 1);
}

// Every prefix of a good file is a truncated file; none may be accepted or
// crash the reader (the directory is at the very end).
TEST(ProcessSnapshotMinidump, TruncatedFilesFail) {
  Layout layout;
  const std::string file = BuildFullFile(&layout);
  // Every prefix is tried for the first 64 bytes, then every 13th. The full size is excluded, and
  // so is size 0 onward being accepted.
  for (size_t size = 0; size < file.size(); size += (size < 64 ? 1 : 13)) {
    ProcessSnapshotMinidump snapshot;
    // The prefix length is printed with any failure.
    EXPECT_FALSE(ReadFile(file.substr(0, size), &snapshot)) << size;
  }
}

// Every memory range that |snapshot| offers reads, giving Size() bytes.
void ExpectAllMemoryReadable(const ProcessSnapshot& snapshot) {
  std::vector<const MemorySnapshot*> memory = snapshot.ExtraMemory();
  for (const ThreadSnapshot* thread : snapshot.Threads()) {
    if (thread->Stack()) {
      memory.push_back(thread->Stack());
    }
    for (const MemorySnapshot* extra : thread->ExtraMemory()) {
      memory.push_back(extra);
    }
  }
  for (const ModuleSnapshot* module : snapshot.Modules()) {
    for (const UserMinidumpStream* stream : module->CustomMinidumpStreams()) {
      if (stream->memory()) {
        memory.push_back(stream->memory());
      }
    }
  }
  if (snapshot.Exception()) {
    for (const MemorySnapshot* extra : snapshot.Exception()->ExtraMemory()) {
      memory.push_back(extra);
    }
  }
  for (const MemorySnapshot* range : memory) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadMemorySnapshotBytes(*range, &bytes));
    EXPECT_EQ(bytes.size(), range->Size());
  }
}

// Random damage must never crash the reader or make it allocate by the
// file's word (ASan and UBSan watch this test).
TEST(ProcessSnapshotMinidump, DamagedFilesDoNotCrash) {
  Layout layout;
  const std::string good = BuildFullFile(&layout);
  // A fixed seed makes every run damage the same places.
  std::mt19937 random(20260101);
  int loaded = 0;
  for (int round = 0; round < 300; ++round) {
    std::string file = good;
    // Rounds cycle through one to eight damaged words.
    const int damage = 1 + round % 8;
    for (int i = 0; i < damage; ++i) {
      // The bound keeps a 4-byte write inside the file, and masking the low two bits aligns it
      // down to a word boundary.
      const size_t at = random() % (file.size() - 3);
      // Half the time a random word, otherwise a value within 64 of 0xffffffff, so that sizes and
      // offsets near the 32-bit limit overflow when added.
      const uint32_t value = (random() & 1) ? random() : 0xffffffff - (random() % 64);
      PatchAt(&file, at & ~size_t{3}, value);
    }
    ProcessSnapshotMinidump snapshot;
    if (ReadFile(file, &snapshot)) {
      SCOPED_TRACE(round);
      ++loaded;
      // Only files that load are checked, since a rejected file exposes nothing.
      ExpectAllMemoryReadable(snapshot);
    }
  }
  // Damage that leaves a file readable is common enough for the checks
  // above to have run.
  EXPECT_GT(loaded, 10);
}

// A named patch to a copy of the full file, plus the text its single log line must contain.
struct HostileCase {
  const char* name;
  std::function<void(std::string*, const Layout&)> damage;
  const char* message;
};

TEST(ProcessSnapshotMinidump, HostileFilesFailWithOneMessage) {
  // Near the top of the 32-bit range, so any offset plus this value overflows or lands past the
  // file.
  const uint32_t kHuge = 0xfffffff0;
  const HostileCase cases[] = {
      {"wrong signature",
       [](std::string* f, const Layout&) { (*f)[0] = 'X'; },
       "minidump signature mismatch"},
      {"version with upper bits",
       [](std::string* f, const Layout&) { PatchAt<uint32_t>(f, 4, 0x1A793); },
       "minidump version mismatch"},
      {"stream count past the file",
       [&](std::string* f, const Layout&) { PatchAt<uint32_t>(f, 8, kHuge); },
       "leaves the file"},
      {"duplicate stream type",
       [](std::string* f, const Layout&) {
         // Retypes the misc info entry as system info, so two entries share type 7.
         PatchAt<uint32_t>(f, DirectoryEntryOffset(*f, kMinidumpStreamTypeMiscInfo),
                           kMinidumpStreamTypeSystemInfo);
       },
       "duplicate streams for type 7"},
      {"extension info too small",
       [](std::string* f, const Layout&) {
         // One byte below 52, the smallest size that ExtensionInfoOfOlderSizes accepts.
         PatchStreamSize(f, kMinidumpStreamTypeWrenfoldInfo, 51);
       },
       "wrenfold_info size mismatch"},
      {"extension info version",
       [](std::string* f, const Layout& l) { PatchAt<uint32_t>(f, l.wrenfold_info, 2); },
       "wrenfold_info version mismatch"},
      {"dictionary count beyond its size",
       [](std::string* f, const Layout& l) {
         // A count of 3 for a list whose DataSize holds two entries.
         PatchAt<uint32_t>(f, l.process_dictionary, 3);
       },
       "simple_string_dictionary size mismatch"},
      {"duplicate dictionary key",
       [](std::string* f, const Layout& l) {
         RVA first_key;
         memcpy(&first_key, f->data() + l.process_dictionary + 4, 4);
         // Copies the first key's RVA into the second entry's key slot at +12, so "prod" appears
         // twice.
         PatchAt(f, l.process_dictionary + 12, first_key);
       },
       "duplicate key prod"},
      {"string length past the file",
       [&](std::string* f, const Layout& l) {
         RVA first_key;
         memcpy(&first_key, f->data() + l.process_dictionary + 4, 4);
         // Overwrites the 4-byte length at the start of the first key string.
         PatchAt(f, first_key, kHuge);
       },
       "leaves the file"},
      {"string RVA past the file",
       [&](std::string* f, const Layout& l) {
         // Here the key RVA itself points past the file.
         PatchAt(f, l.process_dictionary + 4, kHuge);
       },
       "leaves the file"},
      {"misc info size",
       [](std::string* f, const Layout&) {
         // 100 is not one of the sizes that MiscInfoVersions shows are accepted (24, 232, 832,
         // 1364).
         PatchStreamSize(f, kMinidumpStreamTypeMiscInfo, 100);
       },
       "misc_info size mismatch"},
      {"module link count beyond its size",
       [&](std::string* f, const Layout& l) { PatchAt(f, l.module_links, kHuge); },
       "module_wrenfold_info_list size mismatch"},
      {"duplicate module link",
       [](std::string* f, const Layout& l) {
         // Skips the count and the first 12-byte link to reach the second link's index; setting it
         // to 0 repeats module 0.
         PatchAt<uint32_t>(f, l.module_links + 4 + 12, 0);
       },
       "duplicate module_wrenfold_info_list minidump_module_list_index 0"},
      {"module info too small",
       [](std::string* f, const Layout& l) {
         // The first link's location DataSize, made smaller than the module info structure.
         PatchAt<uint32_t>(f, l.module_links + 4 + 4, 27);
       },
       "minidump_module_wrenfold_info size mismatch"},
      {"module info version",
       [](std::string* f, const Layout& l) { PatchAt<uint32_t>(f, l.module_info_0, 0); },
       "minidump_module_wrenfold_info version mismatch"},
      {"string list count beyond its size",
       [](std::string* f, const Layout& l) {
         // Follows the string list RVA at +8 and sets its count to 5, though the list holds two.
         RVA list;
         memcpy(&list, f->data() + l.module_info_0 + 8, 4);
         PatchAt<uint32_t>(f, list, 5);
       },
       "string_list size mismatch"},
      {"annotation list count beyond its size",
       [](std::string* f, const Layout& l) {
         // Follows the annotation object list RVA at +24 and sets its count to 4, though the list
         // holds three.
         RVA list;
         memcpy(&list, f->data() + l.module_info_0 + 24, 4);
         PatchAt<uint32_t>(f, list, 4);
       },
       "annotation object size mismatch"},
      {"annotation value length past the file",
       [&](std::string* f, const Layout& l) {
         // The first object starts after the 4-byte count, and its value RVA is at +8 within it;
         // the value's length prefix is made huge.
         RVA list;
         memcpy(&list, f->data() + l.module_info_0 + 24, 4);
         RVA value;
         memcpy(&value, f->data() + list + 4 + 8, 4);
         PatchAt(f, value, kHuge);
       },
       "leaves the file"},
      {"module count beyond the stream",
       [&](std::string* f, const Layout& l) { PatchAt(f, l.module_list, kHuge); },
       "module_list size mismatch"},
      {"module list without extension info",
       [](std::string* f, const Layout&) {
         // Retypes the extension info entry as a custom type; the module list then has no
         // extension info stream, and the read fails.
         PatchAt<uint32_t>(f, DirectoryEntryOffset(*f, kMinidumpStreamTypeWrenfoldInfo),
                           0x10001);
       },
       "module list without a wrenfold_info stream"},
      {"CodeView record too small",
       [](std::string* f, const Layout& l) { PatchAt<uint32_t>(f, l.module_0_cv, 3); },
       "CodeView record in module too small to contain signature"},
      {"PDB70 record too small",
       [](std::string* f, const Layout& l) { PatchAt<uint32_t>(f, l.module_0_cv, 24); },
       "CodeView record in module marked as PDB70 but too small"},
      {"PDB70 name without terminator",
       [](std::string* f, const Layout& l) { PatchAt<uint32_t>(f, l.module_0_cv, 30); },
       "CodeView record marked as PDB70 missing NUL-terminator in pdb_name"},
      {"unknown CodeView signature",
       [](std::string* f, const Layout& l) {
         RVA record;
         memcpy(&record, f->data() + l.module_0_cv + 4, 4);
         // Replaces module 0's CodeView signature with one the reader does not know.
         PatchAt<uint32_t>(f, record, 0x3031424E);
       },
       "Bad CodeView signature in module"},
      {"CodeView record past the file",
       [&](std::string* f, const Layout& l) { PatchAt(f, l.module_0_cv + 4, kHuge); },
       "leaves the file"},
      {"system info too small",
       [](std::string* f, const Layout&) {
         // One byte short of the standard 56-byte MINIDUMP_SYSTEM_INFO.
         PatchStreamSize(f, kMinidumpStreamTypeSystemInfo, 55);
       },
       "system info size mismatch"},
      {"memory info entry count beyond the stream",
       [](std::string* f, const Layout& l) {
         // 0x100000000000001 has a low 32-bit word of 1, which would fit the stream; rejecting it
         // shows the whole 64-bit count is checked.
         PatchAt<uint64_t>(f, l.memory_info_list + 8, 0x100000000000001);
       },
       "memory_info_list size mismatch"},
      {"memory info entry size",
       [](std::string* f, const Layout& l) {
         // Not the entry size the reader knows.
         PatchAt<uint32_t>(f, l.memory_info_list + 4, 40);
       },
       "memory_info_list header or entry size unknown"},
      {"memory range count beyond the stream",
       [&](std::string* f, const Layout& l) { PatchAt(f, l.memory_list, kHuge); },
       "memory_list size mismatch"},
      {"memory range past the file",
       [&](std::string* f, const Layout& l) {
         // 4 + 2 * 16 reaches the third descriptor; +12 is its Rva, and +8 below is its DataSize.
         PatchAt(f, l.memory_list + 4 + 2 * 16 + 12, kHuge);
       },
       "leaves the file"},
      {"memory range size past the file",
       [&](std::string* f, const Layout& l) {
         PatchAt(f, l.memory_list + 4 + 2 * 16 + 8, kHuge);
       },
       "leaves the file"},
      {"thread count beyond the stream",
       [](std::string* f, const Layout& l) { PatchAt<uint32_t>(f, l.thread_list, 3); },
       "thread_list size mismatch"},
      {"thread name count beyond the stream",
       [](std::string* f, const Layout& l) {
         // 0x40000000 times any entry size divisible by four is a multiple of 2^32, so a 32-bit
         // product would wrap to zero.
         PatchAt<uint32_t>(f, l.thread_name_list, 0x40000000);
       },
       "thread_name_list size mismatch"},
      {"thread context without its architecture bit",
       [](std::string* f, const Layout& l) {
         RVA context;
         // The first thread's context Rva, after the count and 44 bytes into its record; its flags
         // are replaced with the x86 ones, so the AMD64 bit is missing.
         memcpy(&context, f->data() + l.thread_list + 4 + 44, 4);
         PatchAt<uint32_t>(f, context + offsetof(MinidumpContextAMD64, context_flags),
                           kMinidumpContextX86All);
       },
       "thread 100 has an unusable context record"},
      {"thread context too small",
       [](std::string* f, const Layout& l) {
         // The first thread's context DataSize, set smaller than an AMD64 context record.
         PatchAt<uint32_t>(f, l.thread_list + 4 + 40, 1231);
       },
       "thread 100 has an unusable context record"},
      {"exception stream too small",
       [](std::string* f, const Layout&) {
         // One byte short of the standard 168-byte MINIDUMP_EXCEPTION_STREAM.
         PatchStreamSize(f, kMinidumpStreamTypeException, 167);
       },
       "exception stream of 167 bytes is too small"},
      {"custom stream past the file",
       [&](std::string* f, const Layout&) { PatchStreamSize(f, 0x10000, kHuge); },
       "Failed to read stream with ID 0x10000 at index "},
  };

  Layout layout;
  const std::string good = BuildFullFile(&layout);
  for (const HostileCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Each case damages its own copy of the one good file.
    std::string file = good;
    test_case.damage(&file, layout);
    ProcessSnapshotMinidump snapshot;
    std::string log;
    EXPECT_FALSE(ReadFile(file, &snapshot, &log));
    EXPECT_THAT(log, HasSubstr(test_case.message));
    // One line: the failure is named once.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// Records that all point at the same large range would make the reader
// allocate many times the file's size; the read budget stops them.
TEST(ProcessSnapshotMinidump, OverlappingRangesAreBounded) {
  MinidumpFileBuilder builder;
  const MINIDUMP_LOCATION_DESCRIPTOR big =
      builder.AppendLocation(std::vector<uint8_t>(64 * 1024, 0x5a));
  std::vector<MINIDUMP_MEMORY_DESCRIPTOR> ranges(64);
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Distinct addresses but shared data: 64 × 64 KiB is 4 MiB, about 64 times the file's size.
    ranges[i].StartOfMemoryRange = i * 0x100000;
    ranges[i].Memory = big;
  }
  builder.AddStream(kMinidumpStreamTypeMemoryList, builder.AppendCountedList(ranges));
  ProcessSnapshotMinidump snapshot;
  std::string log;
  EXPECT_FALSE(ReadFile(builder.Finish(), &snapshot, &log));
  EXPECT_THAT(log, HasSubstr("times the file size; records overlap"));

  // Each range referred to twice, as stacks are, is fine.
  MinidumpFileBuilder twice;
  // Eight 4 KiB blocks, each listed twice, about twice the file's data in all.
  std::vector<MINIDUMP_MEMORY_DESCRIPTOR> pairs;
  for (int i = 0; i < 8; ++i) {
    MINIDUMP_MEMORY_DESCRIPTOR range;
    range.StartOfMemoryRange = i * 0x100000;
    range.Memory = twice.AppendLocation(std::vector<uint8_t>(4096, 1));
    pairs.push_back(range);
    pairs.push_back(range);
  }
  twice.AddStream(kMinidumpStreamTypeMemoryList, twice.AppendCountedList(pairs));
  ProcessSnapshotMinidump twice_snapshot;
  EXPECT_TRUE(ReadFile(twice.Finish(), &twice_snapshot));
  // All 16 descriptors are kept, duplicates included.
  EXPECT_EQ(twice_snapshot.ExtraMemory().size(), 16u);
}

TEST(ProcessSnapshotMinidump, ExtensionInfoOfOlderSizes) {
  // Sizes from 52 bytes up, each shorter than or equal to the full structure.
  for (uint32_t size : {52u, 56u, 64u, 80u}) {
    SCOPED_TRACE(size);
    MinidumpFileBuilder builder;
    MinidumpWrenfoldInfo info = {};
    // The reserved field gets a nonzero value; the read is still expected to succeed.
    info.version = 1;
    info.report_id.data_1 = 0x1234;
    info.reserved = 0x77;
    info.address_mask = 0xabc;
    // The buffer is large enough for the whole structure, but only |size| bytes go into the
    // stream.
    std::vector<uint8_t> bytes(std::max<size_t>(size, sizeof(info)), 0);
    memcpy(bytes.data(), &info, sizeof(info));
    builder.AddStreamData(kMinidumpStreamTypeWrenfoldInfo, bytes.data(), size);
    ProcessSnapshotMinidump snapshot;
    ASSERT_TRUE(ReadFile(builder.Finish(), &snapshot));
    UUID id;
    snapshot.ReportID(&id);
    EXPECT_EQ(id.data_1, 0x1234u);
    // The mask is read only when the stream reaches 64 bytes, so smaller sizes report 0.
    EXPECT_EQ(snapshot.System()->AddressMask(), size >= 64 ? 0xabcu : 0u);
  }
}

TEST(ProcessSnapshotMinidump, MiscInfoVersions) {
  struct {
    uint32_t size;
    std::u16string build;
    const char* full_version;
  } cases[] = {
      {1364, u"6.1.0 #1; x86_64", "6.1.0 #1"},
      {1364, u"no semicolon here", "no semicolon here"},
      {832, u"a;b;c", "a"},
      {232, u"ignored", ""},
      {24, u"ignored", ""},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.size);
    MinidumpFileBuilder builder;
    // Always the largest version, zeroed; the stream size truncates it. ProcessId sits in the
    // fixed start, so 77 is read at every size.
    MINIDUMP_MISC_INFO_5 misc = {};
    misc.ProcessId = 77;
    memcpy(misc.BuildString, test_case.build.data(), test_case.build.size() * 2);
    builder.AddStreamData(kMinidumpStreamTypeMiscInfo, &misc, test_case.size);
    MINIDUMP_SYSTEM_INFO system = {};
    builder.AddStreamData(kMinidumpStreamTypeSystemInfo, &system, sizeof(system));
    ProcessSnapshotMinidump snapshot;
    ASSERT_TRUE(ReadFile(builder.Finish(), &snapshot));
    EXPECT_EQ(snapshot.ProcessID(), 77);
    EXPECT_EQ(snapshot.System()->OSVersionFull(), test_case.full_version);
  }
}

TEST(ProcessSnapshotMinidump, SystemInfoMappings) {
  struct {
    uint16_t processor;
    CPUArchitecture architecture;
  } architectures[] = {
      {0, kCPUArchitectureX86},         {10, kCPUArchitectureX86},
      {9, kCPUArchitectureX86_64},      {5, kCPUArchitectureARM},
      {13, kCPUArchitectureARM},        {12, kCPUArchitectureARM64},
      {0x8003, kCPUArchitectureARM64},  {1, kCPUArchitectureMIPSEL},
      {0x8006, kCPUArchitectureRISCV64}, {0xffff, kCPUArchitectureUnknown},
  };
  struct {
    uint32_t platform;
    SystemSnapshot::OperatingSystem os;
  } systems[] = {
      {0x8201, SystemSnapshot::kOperatingSystemLinux},
      {0, SystemSnapshot::kOperatingSystemWindows},
      {2, SystemSnapshot::kOperatingSystemWindows},
      {0x8101, SystemSnapshot::kOperatingSystemMacOSX},
      {0x8203, SystemSnapshot::kOperatingSystemAndroid},
      {0x8206, SystemSnapshot::kOperatingSystemFuchsia},
      {0x8102, SystemSnapshot::kOperatingSystemUnknown},
  };
  // Ten architectures against seven platforms, cycled with i % 7, so every platform is paired at
  // least once.
  for (size_t i = 0; i < std::size(architectures); ++i) {
    SCOPED_TRACE(i);
    MinidumpFileBuilder builder;
    MINIDUMP_SYSTEM_INFO system = {};
    system.ProcessorArchitecture = architectures[i].processor;
    system.PlatformId = systems[i % std::size(systems)].platform;
    system.ProductType = kMinidumpOSTypeServer;
    // CPUVendor is expected to return this vendor only when the processor value maps to 32-bit
    // x86.
    memcpy(system.Cpu.X86CpuInfo.VendorId, "GenuineIntel", 12);
    builder.AddStreamData(kMinidumpStreamTypeSystemInfo, &system, sizeof(system));
    ProcessSnapshotMinidump snapshot;
    ASSERT_TRUE(ReadFile(builder.Finish(), &snapshot));
    const SystemSnapshot* read = snapshot.System();
    EXPECT_EQ(read->GetCPUArchitecture(), architectures[i].architecture);
    EXPECT_EQ(read->GetOperatingSystem(), systems[i % std::size(systems)].os);
    // A server product type makes OSServer true in every case.
    EXPECT_TRUE(read->OSServer());
    EXPECT_EQ(read->CPUVendor(),
              architectures[i].architecture == kCPUArchitectureX86 ? "GenuineIntel"
                                                                    : "");
  }
}

// 32-bit x86 processes cannot run here, so their contexts are hand-built
// records in a file.
TEST(ProcessSnapshotMinidump, X86Contexts) {
  MinidumpFileBuilder builder;
  MINIDUMP_SYSTEM_INFO system = {};
  system.ProcessorArchitecture = kMinidumpCPUArchitectureX86;
  builder.AddStreamData(kMinidumpStreamTypeSystemInfo, &system, sizeof(system));

  // Both records carry the same legacy and extended register values, so the flags alone decide
  // which area is used.
  auto x86_context = [](uint32_t flags) {
    MinidumpContextX86 context = {};
    context.context_flags = flags;
    context.eip = 0x8048000;
    context.esp = 0xbffff000;
    context.cs = 0x23;
    context.dr6 = 0x6;
    context.dr7 = 0x7;
    context.fsave.fcw = 0x37f;
    context.fsave.ftw = 0xfffc;  // register 0 valid, the others empty
    context.fsave.st[0][9] = 0x40;
    context.fxsave[0] = 0x7f;
    context.fxsave[1] = 0x02;  // fcw 0x27f in the extended area
    context.fxsave[160] = 0x99;  // xmm0
    std::vector<uint8_t> bytes(sizeof(context));
    memcpy(bytes.data(), &context, sizeof(context));
    return bytes;
  };

  std::vector<MINIDUMP_THREAD> threads(3);
  for (size_t i = 0; i < threads.size(); ++i) {
    threads[i] = {};
    threads[i].ThreadId = static_cast<uint32_t>(i + 1);
  }
  // With the full flags, the extended area is taken directly: fcw 0x27f and xmm0 come from it.
  threads[0].ThreadContext = builder.AppendLocation(x86_context(kMinidumpContextX86All));
  // The flags lack extended registers, so the legacy fsave area is converted instead.
  threads[1].ThreadContext = builder.AppendLocation(x86_context(kMinidumpContextX86 | 0x08));
  // A zero-length context gives an unknown architecture, and the file still loads.
  threads[2].ThreadContext = builder.AppendLocation(nullptr, 0);
  builder.AddStream(kMinidumpStreamTypeThreadList, builder.AppendCountedList(threads));

  ProcessSnapshotMinidump snapshot;
  std::string log;
  ASSERT_TRUE(ReadFile(builder.Finish(), &snapshot, &log)) << log;
  const auto read = snapshot.Threads();
  ASSERT_EQ(read.size(), 3u);

  // The extended-registers area is taken as it is.
  const CPUContext* extended = read[0]->Context();
  ASSERT_EQ(extended->architecture, kCPUArchitectureX86);
  EXPECT_EQ(extended->x86->eip, 0x8048000u);
  EXPECT_EQ(extended->x86->esp, 0xbffff000u);
  EXPECT_EQ(extended->x86->cs, 0x23);
  EXPECT_EQ(extended->x86->dr4, 0x6u);
  EXPECT_EQ(extended->x86->dr5, 0x7u);
  EXPECT_EQ(extended->x86->fxsave.fcw, 0x27f);
  EXPECT_EQ(extended->x86->fxsave.xmm[0][0], 0x99);

  // Only the legacy area: converted, with the SSE state zero.
  const CPUContext* legacy = read[1]->Context();
  ASSERT_EQ(legacy->architecture, kCPUArchitectureX86);
  EXPECT_EQ(legacy->x86->fxsave.fcw, 0x37f);
  // The full tag word 0xfffc marks register 0 valid and the rest empty; the abridged form has one
  // bit per non-empty register, giving 0x01.
  EXPECT_EQ(legacy->x86->fxsave.ftw, 0x01);
  EXPECT_EQ(legacy->x86->fxsave.st_mm[0].st[9], 0x40);
  EXPECT_EQ(legacy->x86->fxsave.xmm[0][0], 0);

  EXPECT_EQ(read[2]->Context()->architecture, kCPUArchitectureUnknown);
}

// A small fixed snapshot for merging.
class FixedMemory : public MemorySnapshot {
 public:
  // A plain in-memory range whose Read hands its bytes to the delegate.
  FixedMemory(uint64_t address, std::vector<uint8_t> bytes)
      : address_(address), bytes_(std::move(bytes)) {}
  uint64_t Address() const override { return address_; }
  size_t Size() const override { return bytes_.size(); }
  bool Read(Delegate* delegate) const override {
    return delegate->MemorySnapshotDelegateRead(
        const_cast<uint8_t*>(bytes_.data()), bytes_.size());
  }
  // Fails if called, so it catches any merge handed to the FixedMemory side.
  const MemorySnapshot* MergeWithOtherSnapshot(const MemorySnapshot*) const override {
    ADD_FAILURE() << "the lower range merges";
    return nullptr;
  }

 private:
  uint64_t address_;
  std::vector<uint8_t> bytes_;
};

TEST(MemorySnapshotMinidump, MergeWithOtherSnapshot) {
  internal::MemorySnapshotMinidump low;
  // Covers 0x1000 through 0x1005.
  low.InitializeWithData(0x1000, Bytes("abcdef"));

  // Overlapping: the lower range's bytes up to the other's start, then all
  // of the other's.
  FixedMemory overlapping(0x1004, Bytes("XYZW"));
  // The merged snapshot is a new object owned by the caller.
  std::unique_ptr<const MemorySnapshot> merged(low.MergeWithOtherSnapshot(&overlapping));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->Address(), 0x1000u);
  // The 4 low bytes up to 0x1004, "abcd", then all of the other's, ending at 0x1007.
  EXPECT_EQ(BytesOf(merged.get()), Bytes("abcdXYZW"));

  // Abutting.
  FixedMemory abutting(0x1006, Bytes("gh"));
  merged.reset(low.MergeWithOtherSnapshot(&abutting));
  ASSERT_TRUE(merged);
  EXPECT_EQ(BytesOf(merged.get()), Bytes("abcdefgh"));

  // Covered entirely: a copy of the lower range.
  FixedMemory inside(0x1001, Bytes("QQ"));
  merged.reset(low.MergeWithOtherSnapshot(&inside));
  ASSERT_TRUE(merged);
  // 0x1001 and 0x1002 lie inside the range, so its six bytes are unchanged.
  EXPECT_EQ(BytesOf(merged.get()), Bytes("abcdef"));

  // The other way round the lower one merges.
  internal::MemorySnapshotMinidump high;
  // Covers 0x1002 through 0x100b; merged with |low|, "ab" from 0x1000 comes first, then all ten of
  // its own bytes.
  high.InitializeWithData(0x1002, Bytes("__________"));
  merged.reset(high.MergeWithOtherSnapshot(&low));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->Address(), 0x1000u);
  EXPECT_EQ(BytesOf(merged.get()), Bytes("ab__________"));

  // Apart: nothing, with the reason logged.
  FixedMemory apart(0x2000, Bytes("z"));
  testing::internal::CaptureStderr();
  merged.reset(low.MergeWithOtherSnapshot(&apart));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("not overlapping"));
  EXPECT_FALSE(merged);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
