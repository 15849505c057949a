// Copyright 2026 The Wrenfold Authors

#include "snapshot/test_support/test_snapshots.h"

#include <string.h>

#include <algorithm>

namespace wrenfold {
namespace test {

namespace {

// Borrows the raw pointers of the owned snapshots as MemorySnapshot pointers, in the same order.
// Ownership stays with |owned|, so each pointer is valid only while its element lives. Because
// each element sits in its own allocation, growing the vector later does not move the objects the
// pointers refer to.
template <typename T>
std::vector<const MemorySnapshot*> Pointers(
    const std::vector<std::unique_ptr<T>>& owned) {
  std::vector<const MemorySnapshot*> pointers;
  for (const auto& item : owned)
    pointers.push_back(item.get());
  return pointers;
}

}  // namespace

TestMemorySnapshot::TestMemorySnapshot(uint64_t address,
                                       std::vector<uint8_t> bytes)
    : address_(address), bytes_(std::move(bytes)) {}

TestMemorySnapshot::TestMemorySnapshot(uint64_t address,
                                       size_t size,
                                       uint8_t seed)
    : address_(address), bytes_(size) {
  // Byte values wrap modulo 256 through the uint8_t cast: seed 0xfe gives 0xfe, 0xff, 0x00, 0x01
  // and so on.
  for (size_t index = 0; index < size; ++index)
    bytes_[index] = static_cast<uint8_t>(seed + index);
}

TestMemorySnapshot::~TestMemorySnapshot() {}

bool TestMemorySnapshot::Read(Delegate* delegate) const {
  // The delegate is skipped entirely, so a test can check that a failed read is passed up without
  // any data being delivered.
  if (should_fail)
    return false;
  // Read() is const, so bytes_.data() would be a const pointer here. A copy is passed instead, and
  // whatever the delegate does to that buffer never reaches bytes_.
  std::vector<uint8_t> copy(bytes_);
  return delegate->MemorySnapshotDelegateRead(copy.data(), copy.size());
}

const MemorySnapshot* TestMemorySnapshot::MergeWithOtherSnapshot(
    const MemorySnapshot* other) const {
  const auto* other_test = dynamic_cast<const TestMemorySnapshot*>(other);
  CheckedRange<uint64_t, uint64_t> merged(0, 0);
  // Merging needs the other snapshot's bytes, so any other snapshot type gives null. So does any
  // pair of ranges that LoggingDetermineMergedRange rejects.
  if (!other_test || !LoggingDetermineMergedRange(this, other, &merged))
    return nullptr;
  // The vector starts zeroed, so any merged byte that neither snapshot covers reads as zero.
  std::vector<uint8_t> bytes(merged.size());
  // The other snapshot is copied first and this one second, so this one's bytes win wherever they
  // overlap. Example: this at 0x1000 with 0x10 bytes, other at 0x1008 with 0x10 bytes, merged
  // 0x1000 to 0x1018. Other lands at offset 8, then this fills offsets 0 to 15 and overwrites
  // offsets 8 to 15.
  memcpy(bytes.data() + (other_test->address_ - merged.base()),
         other_test->bytes_.data(),
         other_test->bytes_.size());
  memcpy(bytes.data() + (address_ - merged.base()), bytes_.data(),
         bytes_.size());
  // Nothing else keeps this pointer, so the caller owns the new snapshot and must delete it.
  return new TestMemorySnapshot(merged.base(), std::move(bytes));
}

// Both register sets start zeroed, and context begins as x86-64, pointing at this object's own
// x86_64 member.
TestCPUContext::TestCPUContext() : context(), x86_64(), x86() {
  context.architecture = kCPUArchitectureX86_64;
  context.x86_64 = &x86_64;
}

// Only the architecture and the x86 pointer change. The x86-64 values stay where they are.
void TestCPUContext::UseX86() {
  context.architecture = kCPUArchitectureX86;
  context.x86 = &x86;
}

// Both register sets are filled whichever architecture is selected, so Fill may be called before
// or after UseX86.
void TestCPUContext::Fill(uint32_t seed) {
  // The 64-bit registers count up from seed << 32. Seed 5 gives rax 0x500000001, rbx 0x500000002
  // and so on through dr7, so each register differs from the next and each seed gives different
  // values.
  uint64_t value = uint64_t{seed} << 32;
  for (uint64_t* reg : {&x86_64.rax, &x86_64.rbx, &x86_64.rcx, &x86_64.rdx,
                        &x86_64.rdi, &x86_64.rsi, &x86_64.rbp, &x86_64.rsp,
                        &x86_64.r8, &x86_64.r9, &x86_64.r10, &x86_64.r11,
                        &x86_64.r12, &x86_64.r13, &x86_64.r14, &x86_64.r15,
                        &x86_64.rip, &x86_64.dr0, &x86_64.dr1, &x86_64.dr2,
                        &x86_64.dr3, &x86_64.dr6, &x86_64.dr7}) {
    *reg = ++value;
  }
  // These are fixed values, not counted ones, so they are the same for every seed.
  x86_64.rflags = 0x246;
  x86_64.cs = 0x33;
  x86_64.fs = 0;
  x86_64.gs = 0;
  // The fxsave area is seeded byte by byte, wrapping modulo 256. mxcsr is then overwritten, so it
  // does not vary with the seed.
  uint8_t* fxsave = reinterpret_cast<uint8_t*>(&x86_64.fxsave);
  for (size_t index = 0; index < sizeof(x86_64.fxsave); ++index)
    fxsave[index] = static_cast<uint8_t>(seed + index);
  x86_64.fxsave.mxcsr = 0x1f80;

  // The 32-bit registers count up from seed << 16. Seed 5 gives eax 0x50001. Bits of the seed
  // above 15 are shifted out, so seeds that differ only there give the same x86 values.
  uint32_t value_32 = seed << 16;
  for (uint32_t* reg : {&x86.eax, &x86.ebx, &x86.ecx, &x86.edx, &x86.edi,
                        &x86.esi, &x86.ebp, &x86.esp, &x86.eip, &x86.dr0,
                        &x86.dr1, &x86.dr2, &x86.dr3, &x86.dr6, &x86.dr7}) {
    *reg = ++value_32;
  }
  x86.eflags = 0x246;
  x86.cs = 0x23;
  x86.ds = x86.es = x86.ss = 0x2b;
  x86.fs = 0;
  x86.gs = 0x63;
  // Unlike the x86-64 area, this one is cleared rather than seeded, and only the fields below are
  // set, so it is identical for every seed.
  memset(&x86.fxsave, 0, sizeof(x86.fxsave));
  x86.fxsave.fcw = 0x37f;
  x86.fxsave.mxcsr = 0x1f80;
  x86.fxsave.ftw = 0x80;  // physical register 7, ST(0), in use
  x86.fxsave.fsw = 0x3800;  // top = 7
  // Only these three bytes of the ST(0) register are set; its other bytes stay zero from the
  // memset.
  x86.fxsave.st_mm[0].st[9] = 0x3f;
  x86.fxsave.st_mm[0].st[8] = 0xff;
  x86.fxsave.st_mm[0].st[7] = 0x80;
}

TestThreadSnapshot::TestThreadSnapshot() {}
TestThreadSnapshot::~TestThreadSnapshot() {}

std::vector<const MemorySnapshot*> TestThreadSnapshot::ExtraMemory() const {
  return Pointers(extra_memory);
}

// Zeroed so that a module whose uuid a test never sets reports an all-zero UUID.
TestModuleSnapshot::TestModuleSnapshot() {
  uuid.InitializeToZero();
}
TestModuleSnapshot::~TestModuleSnapshot() {}

// Each output is written through without a check, so none of the pointers may be null; the same
// holds for SourceVersion, OSVersion and TimeZone.
void TestModuleSnapshot::FileVersion(uint16_t* version_0,
                                     uint16_t* version_1,
                                     uint16_t* version_2,
                                     uint16_t* version_3) const {
  *version_0 = file_version[0];
  *version_1 = file_version[1];
  *version_2 = file_version[2];
  *version_3 = file_version[3];
}

void TestModuleSnapshot::SourceVersion(uint16_t* version_0,
                                       uint16_t* version_1,
                                       uint16_t* version_2,
                                       uint16_t* version_3) const {
  *version_0 = source_version[0];
  *version_1 = source_version[1];
  *version_2 = source_version[2];
  *version_3 = source_version[3];
}

void TestModuleSnapshot::UUIDAndAge(UUID* uuid_out, uint32_t* age_out) const {
  *uuid_out = uuid;
  *age_out = age;
}

// The pointers are borrowed from custom_streams, which keeps ownership.
std::vector<const UserMinidumpStream*>
TestModuleSnapshot::CustomMinidumpStreams() const {
  std::vector<const UserMinidumpStream*> streams;
  for (const auto& stream : custom_streams)
    streams.push_back(stream.get());
  return streams;
}

TestSystemSnapshot::TestSystemSnapshot() {}
TestSystemSnapshot::~TestSystemSnapshot() {}

void TestSystemSnapshot::OSVersion(int* major,
                                   int* minor,
                                   int* bugfix,
                                   std::string* build) const {
  *major = os_version[0];
  *minor = os_version[1];
  *bugfix = os_version[2];
  *build = os_build;
}

void TestSystemSnapshot::TimeZone(DaylightSavingTimeStatus* status,
                                  int* standard_offset,
                                  int* daylight_offset,
                                  std::string* standard,
                                  std::string* daylight) const {
  *status = dst_status;
  *standard_offset = standard_offset_seconds;
  *daylight_offset = daylight_offset_seconds;
  *standard = standard_name;
  *daylight = daylight_name;
}

TestExceptionSnapshot::TestExceptionSnapshot() {}
TestExceptionSnapshot::~TestExceptionSnapshot() {}

std::vector<const MemorySnapshot*> TestExceptionSnapshot::ExtraMemory() const {
  return Pointers(extra_memory);
}

// system is created up front, so System() is non-null unless a test resets it.
TestProcessSnapshot::TestProcessSnapshot()
    : system(std::make_unique<TestSystemSnapshot>()) {
  report_id.InitializeToZero();
  client_id.InitializeToZero();
}

TestProcessSnapshot::~TestProcessSnapshot() {}

// Modules(), Threads() and MemoryMap() all borrow pointers from their owning vectors in insertion
// order. Each pointer stays valid while its owned element exists.
std::vector<const ModuleSnapshot*> TestProcessSnapshot::Modules() const {
  std::vector<const ModuleSnapshot*> result;
  for (const auto& module : modules)
    result.push_back(module.get());
  return result;
}

std::vector<const ThreadSnapshot*> TestProcessSnapshot::Threads() const {
  std::vector<const ThreadSnapshot*> result;
  for (const auto& thread : threads)
    result.push_back(thread.get());
  return result;
}

std::vector<const MemoryMapRegionSnapshot*> TestProcessSnapshot::MemoryMap()
    const {
  std::vector<const MemoryMapRegionSnapshot*> result;
  for (const auto& region : memory_map)
    result.push_back(region.get());
  return result;
}

std::vector<const MemorySnapshot*> TestProcessSnapshot::ExtraMemory() const {
  return Pointers(extra_memory);
}

// The registers are filled with thread_id truncated to 32 bits as the seed, so ids that differ
// only in their high 32 bits get the same registers. The returned pointer stays owned by threads
// and survives later AddThread calls.
TestThreadSnapshot* TestProcessSnapshot::AddThread(uint64_t thread_id) {
  auto thread = std::make_unique<TestThreadSnapshot>();
  thread->thread_id = thread_id;
  thread->cpu.Fill(static_cast<uint32_t>(thread_id));
  threads.push_back(std::move(thread));
  return threads.back().get();
}

// Only the name is set; every other field keeps the default from TestModuleSnapshot.
TestModuleSnapshot* TestProcessSnapshot::AddModule(const std::string& name) {
  auto module = std::make_unique<TestModuleSnapshot>();
  module->name = name;
  modules.push_back(std::move(module));
  return modules.back().get();
}

}  // namespace test
}  // namespace wrenfold
