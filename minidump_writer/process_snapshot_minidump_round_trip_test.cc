// Copyright 2026 The Wrenfold Authors
//
// Writes in-memory snapshots with the minidump writer and reads the files
// back with ProcessSnapshotMinidump: the two must agree on everything the
// reader exposes.

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/test_support/test_snapshots.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "util/file/string_file.h"

namespace wrenfold {
namespace test {
namespace {

using testing::ElementsAre;
using testing::Pair;

// A failed read is recorded as a test failure, and whatever bytes were read are still returned.
std::vector<uint8_t> BytesOf(const MemorySnapshot* memory) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadMemorySnapshotBytes(*memory, &bytes));
  return bytes;
}

// The first vector is taken by value, so it can be appended to and returned without touching the
// caller's copy.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A process with everything the writer writes: named and unnamed threads,
// three modules (build ID, debug file name, none), annotations, overlapping
// extra memory and an exception.
std::unique_ptr<TestProcessSnapshot> MakeSnapshot(bool x86) {
  auto process = std::make_unique<TestProcessSnapshot>();
  process->process_id = 4242;
  // The 999999 microseconds are dropped on the round trip; the reader gives tv_usec 0.
  process->snapshot_time = {1700000000, 999999};
  process->start_time = {1699990000, 0};
  // User time of 3.5 s reads back as 4 s and system time of 1.499999 s as 1 s, so a half second
  // rounds up and anything less rounds down.
  process->user_time = {3, 500000};
  process->system_time = {1, 499999};
  process->report_id.InitializeFromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  process->client_id.InitializeFromString("00112233-4455-6677-8899-aabbccddeeff");
  process->annotations_simple_map = {{"prod", "wren"}, {"ver", "2.0"}};

  process->system = std::make_unique<TestSystemSnapshot>();
  TestSystemSnapshot* system = process->system.get();
  system->architecture = x86 ? kCPUArchitectureX86 : kCPUArchitectureX86_64;
  system->cpu_revision = 0x00060f01;
  system->cpu_count = 4;
  system->os_version[0] = 6;
  system->os_version[1] = 1;
  system->os_version[2] = 2;
  system->os_build = "#1 SMP PREEMPT_DYNAMIC";
  system->os_version_full = "Linux 6.1.2";
  system->machine_description = "x86_64";
  system->address_mask = 0xffff000000000000;

  const uint64_t ids[] = {100, 101, 102};
  // The third thread has an empty name and, below, no stack.
  const char* names[] = {"main", "worker", ""};
  for (size_t i = 0; i < 3; ++i) {
    TestThreadSnapshot* thread = process->AddThread(ids[i]);
    if (x86) {
      thread->cpu.UseX86();
    }
    thread->name = names[i];
    thread->priority = static_cast<int>(i);
    thread->tsd_address = 0x7f0000001000 + i;
    if (i < 2) {
      // Thread 0 gets 256 bytes of 0 at 0x7ffd00000000, and thread 1 gets 257 bytes of 1 at
      // 0x7ffd00010000.
      thread->stack = std::make_unique<TestMemorySnapshot>(
          0x7ffd00000000 + 0x10000 * i, 256 + i, static_cast<uint8_t>(i));
    }
  }

  TestModuleSnapshot* app = process->AddModule("/usr/bin/app");
  app->address = 0x555555554000;
  app->size = 0x5000;
  app->timestamp = 1234;
  app->module_type = ModuleSnapshot::kModuleTypeExecutable;
  app->build_id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x10, 0x32};
  app->file_version[0] = 1;
  app->file_version[3] = 4;
  app->annotations_vector = {"first", "second"};
  app->annotations_simple_map = {{"mk", "mv"}};
  // The second annotation has no value bytes, so the round trip also covers an empty value.
  app->annotation_objects = {AnnotationSnapshot("str", 1, {'h', 'i'}),
                             AnnotationSnapshot("empty", 0x8002, {})};

  // This module has no build ID, only a UUID, an age and a debug file name; the third module has
  // neither and carries just one annotation object.
  TestModuleSnapshot* lib = process->AddModule("libpdb.so");
  lib->address = 0x7f0000000000;
  lib->size = 0x2000;
  lib->module_type = ModuleSnapshot::kModuleTypeSharedLibrary;
  lib->uuid.InitializeFromString("abcdefab-cdef-abcd-efab-cdefabcdefab");
  lib->age = 3;
  lib->debug_file_name = "libpdb.debug";

  TestModuleSnapshot* plain = process->AddModule("ld-linux-x86-64.so.2");
  plain->address = 0x7f0000100000;
  plain->size = 0x1000;
  plain->module_type = ModuleSnapshot::kModuleTypeSharedLibrary;
  plain->annotation_objects = {AnnotationSnapshot("only", 0x8000, {7})};

  MINIDUMP_MEMORY_INFO region = {};
  region.BaseAddress = 0x555555554000;
  region.RegionSize = 0x5000;
  region.Protect = 0x20;
  process->memory_map.push_back(std::make_unique<TestMemoryMapRegionSnapshot>(region));

  // [0x1080, 0x1180) overlaps [0x1000, 0x1100): one range of 0x180 bytes.
  process->extra_memory.push_back(std::make_unique<TestMemorySnapshot>(0x3000, 16, 0x30));
  process->extra_memory.push_back(std::make_unique<TestMemorySnapshot>(0x1080, 0x100, 0x80));
  // The ranges are added out of address order, and the range at 0x1000 is added last. In the
  // overlap the reader is still expected to keep the bytes of the range at 0x1080.
  process->extra_memory.push_back(std::make_unique<TestMemorySnapshot>(0x1000, 0x100, 0x00));

  process->exception = std::make_unique<TestExceptionSnapshot>();
  process->exception->thread_id = 101;
  process->exception->exception = 11;
  process->exception->exception_info = 2;
  process->exception->exception_address = 0xdeadbeef;
  process->exception->codes = {11, 0xdeadbeef};
  process->exception->cpu.Fill(999);
  if (x86) {
    process->exception->cpu.UseX86();
  }
  return process;
}

// Compares a chosen set of registers, plus the whole fxsave area byte by byte, after checking that
// both contexts have the same architecture.
void ExpectContextsEqual(const CPUContext* read, const CPUContext* written) {
  ASSERT_EQ(read->architecture, written->architecture);
  if (written->architecture == kCPUArchitectureX86) {
    const CPUContextX86& r = *read->x86;
    const CPUContextX86& w = *written->x86;
    EXPECT_EQ(r.eax, w.eax);
    EXPECT_EQ(r.ebx, w.ebx);
    EXPECT_EQ(r.ecx, w.ecx);
    EXPECT_EQ(r.edx, w.edx);
    EXPECT_EQ(r.edi, w.edi);
    EXPECT_EQ(r.esi, w.esi);
    EXPECT_EQ(r.ebp, w.ebp);
    EXPECT_EQ(r.esp, w.esp);
    EXPECT_EQ(r.eip, w.eip);
    EXPECT_EQ(r.eflags, w.eflags);
    EXPECT_EQ(r.cs, w.cs);
    EXPECT_EQ(r.ds, w.ds);
    EXPECT_EQ(r.ss, w.ss);
    EXPECT_EQ(r.gs, w.gs);
    EXPECT_EQ(r.dr0, w.dr0);
    EXPECT_EQ(r.dr3, w.dr3);
    EXPECT_EQ(r.dr6, w.dr6);
    EXPECT_EQ(r.dr7, w.dr7);
    // In both branches the read debug registers 4 and 5 must equal the written registers 6 and 7.
    EXPECT_EQ(r.dr4, w.dr6);
    EXPECT_EQ(r.dr5, w.dr7);
    EXPECT_EQ(memcmp(&r.fxsave, &w.fxsave, sizeof(r.fxsave)), 0);
  } else {
    const CPUContextX86_64& r = *read->x86_64;
    const CPUContextX86_64& w = *written->x86_64;
    EXPECT_EQ(r.rax, w.rax);
    EXPECT_EQ(r.rbx, w.rbx);
    EXPECT_EQ(r.rcx, w.rcx);
    EXPECT_EQ(r.rdx, w.rdx);
    EXPECT_EQ(r.rdi, w.rdi);
    EXPECT_EQ(r.rsi, w.rsi);
    EXPECT_EQ(r.rbp, w.rbp);
    EXPECT_EQ(r.rsp, w.rsp);
    EXPECT_EQ(r.r8, w.r8);
    EXPECT_EQ(r.r15, w.r15);
    EXPECT_EQ(r.rip, w.rip);
    EXPECT_EQ(r.rflags, w.rflags);
    EXPECT_EQ(r.cs, w.cs);
    EXPECT_EQ(r.fs, w.fs);
    EXPECT_EQ(r.gs, w.gs);
    EXPECT_EQ(r.dr0, w.dr0);
    EXPECT_EQ(r.dr6, w.dr6);
    EXPECT_EQ(r.dr7, w.dr7);
    EXPECT_EQ(r.dr4, w.dr6);
    EXPECT_EQ(r.dr5, w.dr7);
    EXPECT_EQ(memcmp(&r.fxsave, &w.fxsave, sizeof(r.fxsave)), 0);
  }
}

// The parameter is x86: false writes an x86-64 snapshot and true writes an x86 one.
class ProcessSnapshotMinidumpRoundTrip : public testing::TestWithParam<bool> {};

TEST_P(ProcessSnapshotMinidumpRoundTrip, ReadsWhatTheWriterWrote) {
  const bool x86 = GetParam();
  const std::unique_ptr<TestProcessSnapshot> written = MakeSnapshot(x86);
  StringFile file;
  // The whole minidump is written to a string, and the reader is given that buffer as its file.
  file.SetString(WriteMinidumpOf(*written));
  ProcessSnapshotMinidump read;
  ASSERT_TRUE(read.Initialize(&file));

  EXPECT_EQ(read.ProcessID(), 4242);
  timeval time, user, system_time;
  read.SnapshotTime(&time);
  EXPECT_EQ(time.tv_sec, 1700000000);
  EXPECT_EQ(time.tv_usec, 0);
  read.ProcessStartTime(&time);
  EXPECT_EQ(time.tv_sec, 1699990000);
  read.ProcessCPUTimes(&user, &system_time);
  EXPECT_EQ(user.tv_sec, 4);  // rounded by the writer
  EXPECT_EQ(system_time.tv_sec, 1);
  UUID id;
  read.ReportID(&id);
  EXPECT_EQ(id, written->report_id);
  read.ClientID(&id);
  EXPECT_EQ(id, written->client_id);
  EXPECT_EQ(read.AnnotationsSimpleMap(), written->annotations_simple_map);

  const SystemSnapshot* system = read.System();
  EXPECT_EQ(system->GetCPUArchitecture(), written->system->architecture);
  EXPECT_EQ(system->CPURevision(), 0x0f01u);  // the 16-bit field alone
  EXPECT_EQ(system->CPUCount(), 4);
  // A vendor string is expected only for the x86 variant; the x86-64 one reads back empty.
  EXPECT_EQ(system->CPUVendor(), x86 ? "GenuineIntel" : "");
  EXPECT_EQ(system->GetOperatingSystem(), SystemSnapshot::kOperatingSystemLinux);
  int major, minor, bugfix;
  std::string build;
  system->OSVersion(&major, &minor, &bugfix, &build);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(bugfix, 2);
  EXPECT_EQ(build, "#1 SMP PREEMPT_DYNAMIC");
  EXPECT_EQ(system->OSVersionFull(), "Linux 6.1.2");
  EXPECT_EQ(system->AddressMask(), 0xffff000000000000u);

  const auto threads = read.Threads();
  ASSERT_EQ(threads.size(), 3u);
  for (size_t i = 0; i < threads.size(); ++i) {
    SCOPED_TRACE(i);
    const TestThreadSnapshot& w = *written->threads[i];
    EXPECT_EQ(threads[i]->ThreadID(), w.thread_id);
    EXPECT_EQ(threads[i]->ThreadName(), w.name);
    EXPECT_EQ(threads[i]->Priority(), w.priority);
    EXPECT_EQ(threads[i]->ThreadSpecificDataAddress(), w.tsd_address);
    ExpectContextsEqual(threads[i]->Context(), w.Context());
    // A thread written without a stack still yields a Stack() object on reading, and its size is
    // 0.
    if (w.stack) {
      EXPECT_EQ(threads[i]->Stack()->Address(), w.stack->Address());
      EXPECT_EQ(BytesOf(threads[i]->Stack()), w.stack->bytes());
    } else {
      EXPECT_EQ(threads[i]->Stack()->Size(), 0u);
    }
  }

  const auto modules = read.Modules();
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0]->Name(), "/usr/bin/app");
  EXPECT_EQ(modules[0]->Address(), 0x555555554000u);
  EXPECT_EQ(modules[0]->Size(), 0x5000u);
  EXPECT_EQ(modules[0]->Timestamp(), 1234);
  EXPECT_EQ(modules[0]->GetModuleType(), ModuleSnapshot::kModuleTypeExecutable);
  EXPECT_EQ(modules[0]->BuildID(), written->modules[0]->build_id);
  uint16_t v[4];
  modules[0]->FileVersion(&v[0], &v[1], &v[2], &v[3]);
  // Only parts 0 and 3 of the version were set, so the other two read back as 0.
  EXPECT_THAT(v, ElementsAre(1, 0, 0, 4));
  EXPECT_EQ(modules[0]->AnnotationsVector(), written->modules[0]->annotations_vector);
  EXPECT_EQ(modules[0]->AnnotationsSimpleMap(),
            written->modules[0]->annotations_simple_map);
  EXPECT_EQ(modules[0]->AnnotationObjects(), written->modules[0]->annotation_objects);

  EXPECT_EQ(modules[1]->Name(), "libpdb.so");
  EXPECT_EQ(modules[1]->GetModuleType(), ModuleSnapshot::kModuleTypeSharedLibrary);
  // A module without a build ID reads back an empty one, while its UUID and age still round-trip.
  EXPECT_TRUE(modules[1]->BuildID().empty());
  EXPECT_EQ(modules[1]->DebugFileName(), "libpdb.debug");
  UUID uuid;
  uint32_t age;
  modules[1]->UUIDAndAge(&uuid, &age);
  EXPECT_EQ(uuid, written->modules[1]->uuid);
  EXPECT_EQ(age, 3u);
  EXPECT_TRUE(modules[1]->AnnotationObjects().empty());
  EXPECT_EQ(modules[2]->AnnotationObjects(), written->modules[2]->annotation_objects);
  EXPECT_TRUE(modules[2]->AnnotationsVector().empty());

  // The stacks in thread order, then the extra memory merged and sorted.
  const auto memory = read.ExtraMemory();
  // The two stacks, plus the three extra ranges merged into two, make four regions.
  ASSERT_EQ(memory.size(), 4u);
  EXPECT_EQ(memory[0]->Address(), written->threads[0]->stack->Address());
  EXPECT_EQ(memory[1]->Address(), written->threads[1]->stack->Address());
  EXPECT_EQ(memory[2]->Address(), 0x1000u);
  EXPECT_EQ(memory[2]->Size(), 0x180u);
  const std::vector<uint8_t>& low = written->extra_memory[2]->bytes();
  const std::vector<uint8_t>& high = written->extra_memory[1]->bytes();
  // The first 0x80 bytes come from the range at 0x1000, and the next 0x100 are all from the range
  // at 0x1080.
  EXPECT_EQ(BytesOf(memory[2]),
            Concat(std::vector<uint8_t>(low.begin(), low.begin() + 0x80), high));
  EXPECT_EQ(memory[3]->Address(), 0x3000u);
  EXPECT_EQ(BytesOf(memory[3]), written->extra_memory[0]->bytes());

  ASSERT_EQ(read.MemoryMap().size(), 1u);
  // The memory-map region is compared as the raw bytes of the whole MINIDUMP_MEMORY_INFO.
  EXPECT_EQ(memcmp(&read.MemoryMap()[0]->AsMinidumpMemoryInfo(),
                   &written->memory_map[0]->AsMinidumpMemoryInfo(),
                   sizeof(MINIDUMP_MEMORY_INFO)),
            0);

  const ExceptionSnapshot* exception = read.Exception();
  ASSERT_NE(exception, nullptr);
  EXPECT_EQ(exception->ThreadID(), 101u);
  EXPECT_EQ(exception->Exception(), 11u);
  EXPECT_EQ(exception->ExceptionInfo(), 2u);
  EXPECT_EQ(exception->ExceptionAddress(), 0xdeadbeefu);
  EXPECT_THAT(exception->Codes(), ElementsAre(11u, 0xdeadbeefu));
  ExpectContextsEqual(exception->Context(), written->exception->Context());

  // The snapshot has no custom streams, and none are read back.
  EXPECT_TRUE(read.CustomMinidumpStreams().empty());
}

INSTANTIATE_TEST_SUITE_P(Architectures,
                         ProcessSnapshotMinidumpRoundTrip,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           // In the generated test names, false appears as X86_64 and true as X86.
                           return info.param ? "X86" : "X86_64";
                         });

// Files written before the build-ID CodeView signature was corrected carry
// the legacy one; they still give the module's build ID.
TEST(ProcessSnapshotMinidumpRoundTripTest, LegacyBuildIDSignature) {
  const std::unique_ptr<TestProcessSnapshot> written = MakeSnapshot(false);
  std::string bytes = WriteMinidumpOf(*written);

  const uint32_t current = CodeViewRecordBuildID::kSignature;
  // The signature is searched for as its four in-memory bytes, and the second search checks that
  // it occurs exactly once, so the overwrite below changes only that one place.
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&current), 4));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(&current), 4), at + 1),
            std::string::npos);
  const uint32_t legacy = CodeViewRecordBuildID::kLegacySignature;
  // The overwrite is done in place with the same size, so no offset in the file moves.
  memcpy(&bytes[at], &legacy, sizeof(legacy));

  StringFile file;
  file.SetString(bytes);
  ProcessSnapshotMinidump read;
  ASSERT_TRUE(read.Initialize(&file));
  EXPECT_EQ(read.Modules()[0]->BuildID(), written->modules[0]->build_id);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
