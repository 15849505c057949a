// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_misc_info_writer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_writer/minidump_context_writer.h"
#include "minidump_writer/minidump_file_writer.h"
#include "minidump_writer/minidump_system_info_writer.h"
#include "snapshot/test_support/test_snapshots.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "util/file/string_file.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

TEST(MinidumpMiscInfoWriter, FromSnapshot) {
  TestProcessSnapshot snapshot;
  // The thread's extended-state features are left unset, so no extended-state data is written and
  // the header flags stay zero.
  snapshot.AddThread(1);
  snapshot.process_id = 4321;
  snapshot.start_time.tv_sec = 1600000000;
  // 500000 microseconds round up to 4 seconds; 499999 stay at 3.
  snapshot.user_time = {3, 500000};
  snapshot.system_time = {3, 499999};
  snapshot.system->cpu_current_hz = 2400000000;
  // Truncating division makes 3600999999 Hz read as 3600 MHz.
  snapshot.system->cpu_max_hz = 3600999999;
  snapshot.system->os_version_full = "Linux 6.1.0";
  snapshot.system->machine_description = "x86_64";
  // UTC+1 with daylight saving time at UTC+2.
  snapshot.system->dst_status = SystemSnapshot::kObservingStandardTime;
  // Positive offsets are east of UTC: 3600 s gives Bias -60, and the extra 3600 s of daylight time
  // gives DaylightBias -60.
  snapshot.system->standard_offset_seconds = 3600;
  snapshot.system->daylight_offset_seconds = 7200;
  snapshot.system->standard_name = "CET";
  // Longer than the 31 UTF-16 units the name field keeps, so only "A daylight saving time name
  // lon" survives and one warning is logged.
  snapshot.system->daylight_name =
      "A daylight saving time name longer than thirty-one";
  LogCapture log;
  const std::string file = WriteMinidumpOf(snapshot);
  const std::vector<std::string> messages = log.Messages();
  // Exactly one message means nothing else warned, such as out-of-range process times.
  ASSERT_EQ(messages.size(), 1u);  // the truncated daylight name
  EXPECT_NE(messages[0].find("will be truncated to UTF-16 length 31"),
            std::string::npos);

  // Version 4 is expected because a build string is set and neither extended state nor a cookie
  // is.
  const auto* misc = StreamRecord<MINIDUMP_MISC_INFO_4>(
      file, kMinidumpStreamTypeMiscInfo, sizeof(MINIDUMP_MISC_INFO_4));
  ASSERT_TRUE(misc);
  EXPECT_EQ(misc->SizeOfInfo, sizeof(MINIDUMP_MISC_INFO_4));
  // Flags1 carries the bits of the five setters InitializeFromSnapshot calls: process ID, times,
  // power info, time zone and build string.
  EXPECT_EQ(misc->Flags1, 0x147u);
  EXPECT_EQ(misc->ProcessId, 4321u);
  EXPECT_EQ(misc->ProcessCreateTime, 1600000000u);
  EXPECT_EQ(misc->ProcessUserTime, 4u);
  EXPECT_EQ(misc->ProcessKernelTime, 3u);
  EXPECT_EQ(misc->ProcessorMaxMhz, 3600u);
  EXPECT_EQ(misc->ProcessorCurrentMhz, 2400u);
  // kObservingStandardTime is cast unchanged into TimeZoneId.
  EXPECT_EQ(misc->TimeZoneId, 1u);
  EXPECT_EQ(misc->TimeZone.Bias, -60);
  EXPECT_EQ(misc->TimeZone.StandardBias, 0);
  EXPECT_EQ(misc->TimeZone.DaylightBias, -60);
  EXPECT_EQ(std::u16string(misc->TimeZone.StandardName), u"CET");
  EXPECT_EQ(std::u16string(misc->TimeZone.DaylightName),
            u"A daylight saving time name lon");
  // Both parts are present, so they are joined with "; ".
  EXPECT_EQ(std::u16string(misc->BuildString), u"Linux 6.1.0; x86_64");
  EXPECT_EQ(std::u16string(misc->DbgBldStr), u"wrenfold.amd64,0.8.0,linux");
  EXPECT_EQ(Header(file)->Flags, 0u);
}

TEST(MinidumpMiscInfoWriter, TimeZoneWestWithoutDaylightTime) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  // 3.5 hours west is -12600 seconds, which divides to -210 minutes and is negated to Bias 210;
  // equal offsets give DaylightBias 0.
  snapshot.system->standard_offset_seconds = -(3 * 3600 + 1800);
  snapshot.system->daylight_offset_seconds = -(3 * 3600 + 1800);
  // The OS version is left empty here, so BuildString is the machine description alone.
  snapshot.system->machine_description = "only machine";
  const std::string file = WriteMinidumpOf(snapshot);
  const auto* misc =
      StreamRecord<MINIDUMP_MISC_INFO_4>(file, kMinidumpStreamTypeMiscInfo);
  ASSERT_TRUE(misc);
  // dst_status is not set here, and the record shows 0.
  EXPECT_EQ(misc->TimeZoneId, 0u);
  EXPECT_EQ(misc->TimeZone.Bias, 210);
  EXPECT_EQ(misc->TimeZone.DaylightBias, 0);
  EXPECT_EQ(std::u16string(misc->BuildString), u"only machine");
}

// Each case sets one field on a bare writer with no snapshot and checks that the size jumps to the
// smallest version that holds that field.
TEST(MinidumpMiscInfoWriter, SizeFollowsTheFieldsSet) {
  struct Case {
    const char* name;
    void (*set)(MinidumpMiscInfoWriter*);
    size_t size;
  };
  // The sizes belong to versions 1 through 5 in order: the process ID fits the base record, power
  // info needs version 2, integrity version 3, the build string version 4 and the cookie version
  // 5.
  const Case cases[] = {
      {"process id", [](MinidumpMiscInfoWriter* w) { w->SetProcessID(1); }, 24},
      {"power", [](MinidumpMiscInfoWriter* w) {
         w->SetProcessorPowerInfo(1, 2, 3, 4, 5);
       }, 44},
      {"integrity", [](MinidumpMiscInfoWriter* w) {
         w->SetProcessIntegrityLevel(1);
       }, 232},
      {"build string", [](MinidumpMiscInfoWriter* w) {
         w->SetBuildString("a", "b");
       }, 832},
      {"cookie", [](MinidumpMiscInfoWriter* w) { w->SetProcessCookie(9); },
       1364},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    MinidumpFileWriter file_writer;
    auto misc = std::make_unique<MinidumpMiscInfoWriter>();
    test_case.set(misc.get());
    ASSERT_TRUE(file_writer.AddStream(std::move(misc)));
    StringFile file;
    ASSERT_TRUE(file_writer.WriteEverything(&file));
    const MINIDUMP_DIRECTORY* entry =
        FindStream(file.string(), kMinidumpStreamTypeMiscInfo);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Location.DataSize, test_case.size);
    // The file is exactly the 44 bytes of header and single directory entry plus the record, so
    // nothing else is written.
    EXPECT_EQ(file.string().size(), 44 + test_case.size);
    // The record is read through the smallest version's layout because only SizeOfInfo is checked,
    // and it must equal the directory's size.
    const auto* misc_record =
        RecordAtLocation<MINIDUMP_MISC_INFO>(file.string(), entry->Location);
    ASSERT_TRUE(misc_record);
    EXPECT_EQ(misc_record->SizeOfInfo, test_case.size);
  }
}

TEST(MinidumpMiscInfoWriter, ExtendedStateOfTheFirstThread) {
  TestProcessSnapshot snapshot;
  TestThreadSnapshot* thread = snapshot.AddThread(1);
  // Bit 11 is the one the writer treats as CET user state; the 0x7 adds enabled bits that get no
  // Features entry.
  thread->cpu.x86_64.xstate.enabled_features = (1 << 11) | 0x7;
  thread->cpu.x86_64.xstate.cet_u.cetmsr = 1;
  thread->cpu.x86_64.xstate.cet_u.ssp = 0x7ffd0000;
  const std::string file = WriteMinidumpOf(snapshot);

  // Extended state makes the file header carry MiniDumpWithAvxXStateContext, following
  // HasXStateData.
  EXPECT_EQ(Header(file)->Flags, uint64_t{MiniDumpWithAvxXStateContext});
  // Extended state alone selects version 5 at 1364 bytes, though no cookie was set.
  const auto* misc = StreamRecord<MINIDUMP_MISC_INFO_5>(
      file, kMinidumpStreamTypeMiscInfo, 1364u);
  ASSERT_TRUE(misc);
  // XStateData.SizeOfInfo is the size of the config struct itself.
  EXPECT_EQ(misc->XStateData.SizeOfInfo, 528u);
  // ContextSize matches the thread context's DataSize checked below.
  EXPECT_EQ(misc->XStateData.ContextSize, 1376u);
  EXPECT_EQ(+misc->XStateData.EnabledFeatures,
            ((uint64_t{1} << 11) | 0x7) | (uint64_t{1} << 63));
  EXPECT_EQ(misc->XStateData.Features[11].Offset, 576u);
  EXPECT_EQ(misc->XStateData.Features[11].Size, 16u);
  // Feature 1 is enabled but has no entry, so its Size stays zero.
  EXPECT_EQ(misc->XStateData.Features[1].Size, 0u);
  // The extended state chose version 5, so the cookie field is present but zero.
  EXPECT_EQ(misc->ProcessCookie, 0u);
  // Same flags as in FromSnapshot, since SetXStateData adds no bit.
  EXPECT_EQ(misc->Flags1, 0x147u);

  // The thread's context has the extended-state part.
  const auto* threads =
      StreamRecord<MINIDUMP_THREAD_LIST>(file, kMinidumpStreamTypeThreadList);
  ASSERT_TRUE(threads);
  // The record holds 1232 bytes of legacy context, an extended header at 1232, the XSAVE header at
  // 1296 and the 16-byte CET user state at 1360, ending at 1376.
  const MINIDUMP_LOCATION_DESCRIPTOR& location = threads->Threads[0].ThreadContext;
  ASSERT_EQ(location.DataSize, 1376u);
  const auto* context = RecordAtLocation<MinidumpContextAMD64>(file, location);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->context_flags, 0x10005Fu);
  const auto* ex = RecordAt<MinidumpContextExHeader>(file, location.Rva + 1232);
  ASSERT_TRUE(ex);
  // Offsets count from the extended header: "all" and "legacy" start 1232 bytes back at the
  // context's start, and the extended state starts 64 bytes ahead at 1296; its 80 bytes are the
  // 64-byte XSAVE header plus the 16 CET bytes.
  EXPECT_EQ(ex->all.offset, -1232);
  EXPECT_EQ(ex->all.size, 1376u);
  EXPECT_EQ(ex->legacy.offset, -1232);
  EXPECT_EQ(ex->legacy.size, 1232u);
  EXPECT_EQ(ex->xstate.offset, 64);
  EXPECT_EQ(ex->xstate.size, 80u);
  const auto* xsave = RecordAt<MinidumpXSaveAreaHeader>(file, location.Rva + 1296);
  ASSERT_TRUE(xsave);
  // The save area holds only the CET component, bit 11 (0x800), not the 0x7 bits; the compaction
  // mask adds bit 63 as EnabledFeatures does.
  EXPECT_EQ(+xsave->mask, 0x800u);
  EXPECT_EQ(+xsave->compaction_mask, 0x800u | (uint64_t{1} << 63));
  const auto* cet = RecordAt<MinidumpAMD64XSaveFormatCetU>(file, location.Rva + 1360);
  ASSERT_TRUE(cet);
  EXPECT_EQ(+cet->cetmsr, 1u);
  EXPECT_EQ(+cet->ssp, 0x7ffd0000u);
}

TEST(MinidumpContextWriter, AMD64WithoutCetHasNoExtendedPart) {
  // Neither value has the CET bit, so the context stays at the 1232-byte legacy record;
  // context_flags still depend on whether any feature is enabled.
  for (uint64_t features : {uint64_t{0}, uint64_t{0x7}}) {
    SCOPED_TRACE(features);
    TestCPUContext cpu;
    cpu.Fill(3);
    cpu.x86_64.xstate.enabled_features = features;
    // Bits above 31 of rflags are dropped, so 0x100000246 becomes eflags 0x246.
    cpu.x86_64.rflags = 0x100000246;
    auto writer = MinidumpContextWriter::CreateFromSnapshot(&cpu.context);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->FreezeAndGetSizeOfObject(), 1232u);
    auto* amd64 = static_cast<MinidumpContextAMD64Writer*>(writer.get());
    const MinidumpContextAMD64* context = amd64->context();
    EXPECT_EQ(context->context_flags, features ? 0x10005Fu : 0x10001Fu);
    EXPECT_EQ(context->eflags, 0x246u);
    EXPECT_EQ(context->rax, cpu.x86_64.rax);
    EXPECT_EQ(context->r15, cpu.x86_64.r15);
    EXPECT_EQ(context->rsp, cpu.x86_64.rsp);
    EXPECT_EQ(context->dr7, cpu.x86_64.dr7);
    EXPECT_EQ(context->cs, 0x33);
    EXPECT_EQ(context->ss, 0);
    EXPECT_EQ(context->mx_csr, 0x1f80u);
    EXPECT_EQ(memcmp(context->fxsave, &cpu.x86_64.fxsave, 512), 0);
  }
}

// 32-bit x86 clients cannot run here; their registers come from an
// in-memory context.
TEST(MinidumpContextWriter, X86RecordFromSnapshot) {
  TestProcessSnapshot snapshot;
  TestThreadSnapshot* thread = snapshot.AddThread(1);
  thread->cpu.UseX86();
  // The system architecture is set as well, so the system info stream reports x86, as checked at
  // the end.
  snapshot.system->architecture = kCPUArchitectureX86;
  const std::string file = WriteMinidumpOf(snapshot);
  const auto* threads =
      StreamRecord<MINIDUMP_THREAD_LIST>(file, kMinidumpStreamTypeThreadList);
  ASSERT_TRUE(threads);
  // The 32-bit context record is 716 bytes.
  ASSERT_EQ(threads->Threads[0].ThreadContext.DataSize, 716u);
  const auto* context =
      RecordAtLocation<MinidumpContextX86>(file, threads->Threads[0].ThreadContext);
  ASSERT_TRUE(context);
  const CPUContextX86& x86 = thread->cpu.x86;
  EXPECT_EQ(context->context_flags, 0x1003Fu);
  EXPECT_EQ(context->eip, x86.eip);
  EXPECT_EQ(context->esp, x86.esp);
  EXPECT_EQ(context->eax, x86.eax);
  EXPECT_EQ(context->edi, x86.edi);
  EXPECT_EQ(context->dr6, x86.dr6);
  EXPECT_EQ(context->gs, 0x63u);
  EXPECT_EQ(context->ss, 0x2bu);
  EXPECT_EQ(context->cs, 0x23u);
  EXPECT_EQ(context->eflags, 0x246u);
  EXPECT_EQ(context->cr0_npx_state, 0u);
  EXPECT_EQ(memcmp(context->fxsave, &x86.fxsave, 512), 0);
  // The legacy save area: control word, and the full tag word with the one
  // register in use (physical 7, top of stack) marked valid, the rest empty.
  EXPECT_EQ(context->fsave.fcw & 0xffff, 0x37fu);
  EXPECT_EQ(context->fsave.fsw & 0xffff, 0x3800u);
  EXPECT_EQ(context->fsave.ftw & 0xffff, 0x3fffu);
  EXPECT_EQ(memcmp(context->fsave.st[0], x86.fxsave.st_mm[0].st, 10), 0);

  const auto* system =
      StreamRecord<MINIDUMP_SYSTEM_INFO>(file, kMinidumpStreamTypeSystemInfo);
  ASSERT_TRUE(system);
  EXPECT_EQ(system->ProcessorArchitecture, kMinidumpCPUArchitectureX86);
}

TEST(MinidumpSystemInfoWriter, X86VendorAndFeatures) {
  for (const char* vendor : {"AuthenticAMD", "HygonGenuine", "GenuineIntel"}) {
    SCOPED_TRACE(vendor);
    TestProcessSnapshot snapshot;
    snapshot.AddThread(1)->cpu.UseX86();
    TestSystemSnapshot& system = *snapshot.system;
    system.architecture = kCPUArchitectureX86;
    system.cpu_vendor = vendor;
    // The high 16 bits give ProcessorLevel 6 and the low 16 bits give ProcessorRevision 0x0f02.
    system.cpu_revision = 0x00060f02;
    system.cpu_count = 8;
    system.x86_signature = 0x906ea;
    system.x86_features = 0x7ffafbffbfebfbff;
    system.x86_extended_features = 0x121c2c0be3;
    system.os_version[0] = 6;
    system.os_version[1] = 1;
    system.os_version[2] = 55;
    system.os_build = "#1 SMP Debian";
    const std::string file = WriteMinidumpOf(snapshot);
    const auto* info =
        StreamRecord<MINIDUMP_SYSTEM_INFO>(file, kMinidumpStreamTypeSystemInfo);
    ASSERT_TRUE(info);
    // The record is a fixed 56 bytes; the os_build text lives elsewhere and is reached through
    // CSDVersionRva.
    EXPECT_EQ(FindStream(file, kMinidumpStreamTypeSystemInfo)->Location.DataSize,
              56u);
    EXPECT_EQ(info->ProcessorLevel, 6);
    EXPECT_EQ(info->ProcessorRevision, 0x0f02);
    EXPECT_EQ(info->NumberOfProcessors, 8);
    EXPECT_EQ(info->ProductType, kMinidumpOSTypeWorkstation);
    EXPECT_EQ(info->PlatformId, kMinidumpOSLinux);
    EXPECT_EQ(info->MajorVersion, 6u);
    EXPECT_EQ(info->MinorVersion, 1u);
    EXPECT_EQ(info->BuildNumber, 55u);
    EXPECT_EQ(UTF16StringAt(file, info->CSDVersionRva), u"#1 SMP Debian");
    EXPECT_EQ(memcmp(info->Cpu.X86CpuInfo.VendorId, vendor, 12), 0);
    EXPECT_EQ(info->Cpu.X86CpuInfo.VersionInformation, 0x906eau);
    // Only the low 32 bits of x86_features are stored, so 0x7ffafbffbfebfbff becomes 0xbfebfbff.
    EXPECT_EQ(info->Cpu.X86CpuInfo.FeatureInformation, 0xbfebfbffu);
    // The AMD and Hygon vendors get the low 32 bits of the extended features, 0x1c2c0be3; Intel
    // gets zero.
    const bool amd = strcmp(vendor, "GenuineIntel") != 0;
    EXPECT_EQ(info->Cpu.X86CpuInfo.AMDExtendedCpuFeatures,
              amd ? 0x1c2c0be3u : 0u);
  }
}

TEST(MinidumpSystemInfoWriter, AMD64FeatureBits) {
  TestSystemSnapshot system;
  // A default snapshot already yields bit 2, which every case below also expects.
  EXPECT_EQ(AMD64FeaturesFromSystemSnapshot(&system), uint64_t{1} << 2);

  struct Case {
    uint64_t features;
    uint64_t extended;
    uint32_t leaf_7;
    bool daz;
    bool nx;
    uint64_t expected;
  };
  // Each row maps chosen feature, extended, leaf-7, DAZ and NX inputs to the expected mask; the
  // fourth row's bit 32 shows the result is 64 bits wide.
  const Case cases[] = {
      {uint64_t{1} << 23, 0, 0, false, false, (1u << 2) | (1u << 3)},
      {uint64_t{1} << 45, 0, 0, false, false, (1u << 2) | (1u << 14)},
      {uint64_t{1} << 58, 0, 0, false, false, (1u << 2) | (1u << 17)},
      {0, uint64_t{1} << 27, 0, false, false, (uint64_t{1} << 32) | 4},
      {0, uint64_t{1} << 31, 1, true, true,
       (1u << 2) | (1u << 7) | (1u << 22) | (1u << 11) | (1u << 12)},
      {(uint64_t{1} << 62) | (uint64_t{1} << 32) | (1 << 4) | (1 << 6) |
           (1 << 25) | (1 << 26),
       0, 0, false, false,
       (1u << 2) | (1u << 28) | (1u << 13) | (1u << 8) | (1u << 9) |
           (1u << 6) | (1u << 10)},
  };
  for (const Case& test_case : cases) {
    // The same snapshot is reused, so every input of the row is assigned on each pass to overwrite
    // the previous row's values.
    system.x86_features = test_case.features;
    system.x86_extended_features = test_case.extended;
    system.x86_leaf_7_features = test_case.leaf_7;
    system.x86_supports_daz = test_case.daz;
    system.nx_enabled = test_case.nx;
    // A failing row is identified by its inputs, printed in hex.
    EXPECT_EQ(AMD64FeaturesFromSystemSnapshot(&system), test_case.expected)
        << std::hex << test_case.features << " " << test_case.extended;
  }
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
