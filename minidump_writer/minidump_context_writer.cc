// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_context_writer.h"

#include <string.h>

#include "base/logging.h"
#include "snapshot/cpu_context.h"
#include "util/file/file_writer.h"

namespace wrenfold {

namespace {

// Offsets of the extended-state part, from the start of the x86-64 record.
constexpr size_t kExHeaderOffset = sizeof(MinidumpContextAMD64);           // 1232
// The context-ex header gets a 64-byte slot after the legacy record; whatever it does not fill
// stays zero in the written buffer.
constexpr size_t kXSaveHeaderOffset = kExHeaderOffset + 64;                // 1296
constexpr size_t kXSaveEntriesOffset =
    kXSaveHeaderOffset + sizeof(MinidumpXSaveAreaHeader);                  // 1360
// Pins the layout at compile time, so a size change in either format struct fails the build
// instead of shifting the offsets WriteObject uses.
static_assert(kXSaveEntriesOffset == 1360);

}  // namespace

MinidumpContextWriter::~MinidumpContextWriter() {}

// static
std::unique_ptr<MinidumpContextWriter> MinidumpContextWriter::CreateFromSnapshot(
    const CPUContext* context_snapshot) {
  // context_snapshot must be non-null. Only x86 and x86-64 are handled; any other architecture
  // logs and yields nullptr, so callers must check the result.
  switch (context_snapshot->architecture) {
    case kCPUArchitectureX86: {
      auto writer = std::make_unique<MinidumpContextX86Writer>();
      writer->InitializeFromSnapshot(context_snapshot->x86);
      return writer;
    }
    case kCPUArchitectureX86_64: {
      auto writer = std::make_unique<MinidumpContextAMD64Writer>();
      writer->InitializeFromSnapshot(context_snapshot->x86_64);
      return writer;
    }
    default:
      LOG(ERROR) << "unknown context architecture "
                 << context_snapshot->architecture;
      return nullptr;
  }
}

// Returns kInvalidSize if Freeze fails, otherwise the size that this writer will write.
size_t MinidumpContextWriter::FreezeAndGetSizeOfObject() {
  if (!Freeze())
    return kInvalidSize;
  return SizeOfObject();
}

size_t MinidumpContextWriter::SizeOfObject() {
  // The size depends on the concrete writer; for x86-64 it grows with the extended-state entries.
  return ContextSize();
}

MinidumpContextX86Writer::MinidumpContextX86Writer() : context_() {
  // Only the architecture flag is set here; InitializeFromSnapshot widens it to the full register
  // set.
  context_.context_flags = kMinidumpContextX86;
}

MinidumpContextX86Writer::~MinidumpContextX86Writer() {}

void MinidumpContextX86Writer::InitializeFromSnapshot(
    const CPUContextX86* context_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  context_.context_flags = kMinidumpContextX86All;

  context_.dr0 = context_snapshot->dr0;
  context_.dr1 = context_snapshot->dr1;
  context_.dr2 = context_snapshot->dr2;
  context_.dr3 = context_snapshot->dr3;
  context_.dr6 = context_snapshot->dr6;
  context_.dr7 = context_snapshot->dr7;

  // The legacy save area is the FSAVE memory image.
  CPUContextX86::Fsave fsave;
  // The x86 record stores the floating-point state in FSAVE form, so the snapshot's FXSAVE image
  // is converted first; the static_assert guards the raw copy that follows.
  CPUContextX86::FxsaveToFsave(context_snapshot->fxsave, &fsave);
  static_assert(sizeof(fsave) == sizeof(context_.fsave));
  memcpy(&context_.fsave, &fsave, sizeof(fsave));
  // No value is taken from the snapshot for this field; it is always written as 0.
  context_.cr0_npx_state = 0;

  context_.gs = context_snapshot->gs;
  context_.fs = context_snapshot->fs;
  context_.es = context_snapshot->es;
  context_.ds = context_snapshot->ds;
  context_.edi = context_snapshot->edi;
  context_.esi = context_snapshot->esi;
  context_.ebx = context_snapshot->ebx;
  context_.edx = context_snapshot->edx;
  context_.ecx = context_snapshot->ecx;
  context_.eax = context_snapshot->eax;
  context_.ebp = context_snapshot->ebp;
  context_.eip = context_snapshot->eip;
  context_.cs = context_snapshot->cs;
  context_.eflags = context_snapshot->eflags;
  context_.esp = context_snapshot->esp;
  context_.ss = context_snapshot->ss;

  static_assert(sizeof(context_.fxsave) == sizeof(context_snapshot->fxsave));
  // The FXSAVE image is also copied unchanged into the record's fxsave area, so both forms are
  // present.
  memcpy(context_.fxsave, &context_snapshot->fxsave, sizeof(context_.fxsave));
}

bool MinidumpContextX86Writer::WriteObject(FileWriterInterface* file_writer) {
  return file_writer->Write(&context_, sizeof(context_));
}

size_t MinidumpContextX86Writer::ContextSize() const {
  return sizeof(context_);
}

bool MinidumpXSaveAMD64CetU::InitializeFromSnapshot(
    const CPUContextX86_64* context_snapshot) {
  // Only the CET user MSR and shadow stack pointer are carried over.
  cet_u_.cetmsr = context_snapshot->xstate.cet_u.cetmsr;
  cet_u_.ssp = context_snapshot->xstate.cet_u.ssp;
  return true;
}

bool MinidumpXSaveAMD64CetU::Copy(void* dst) const {
  // Copies sizeof(cet_u_) bytes to dst; WriteObject advances by Size() after each entry and sizes
  // the buffer with the same Size() sum.
  memcpy(dst, &cet_u_, sizeof(cet_u_));
  return true;
}

MinidumpContextAMD64Writer::MinidumpContextAMD64Writer()
    : context_(), xsave_entries_() {
  // Only the architecture flag is set here; InitializeFromSnapshot chooses the full flags.
  context_.context_flags = kMinidumpContextAMD64;
}

MinidumpContextAMD64Writer::~MinidumpContextAMD64Writer() {}

void MinidumpContextAMD64Writer::InitializeFromSnapshot(
    const CPUContextX86_64* context_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  // Called at most once per writer, since each call would append entries again.
  DCHECK(xsave_entries_.empty());

  // The Xstate flag is set whenever any feature is enabled, even if no entry is added below; in
  // that case the bare record is written with the flag set.
  context_.context_flags = context_snapshot->xstate.enabled_features != 0
                               ? kMinidumpContextAMD64All |
                                     kMinidumpContextAMD64Xstate
                               : kMinidumpContextAMD64All;

  context_.mx_csr = context_snapshot->fxsave.mxcsr;
  context_.cs = context_snapshot->cs;
  context_.fs = context_snapshot->fs;
  context_.gs = context_snapshot->gs;
  // The kernel does not report ds, es and ss for 64-bit threads.
  context_.ds = 0;
  context_.es = 0;
  context_.ss = 0;
  // Only the low 32 bits of rflags fit the record's eflags field.
  context_.eflags = static_cast<uint32_t>(context_snapshot->rflags);

  context_.dr0 = context_snapshot->dr0;
  context_.dr1 = context_snapshot->dr1;
  context_.dr2 = context_snapshot->dr2;
  context_.dr3 = context_snapshot->dr3;
  context_.dr6 = context_snapshot->dr6;
  context_.dr7 = context_snapshot->dr7;

  context_.rax = context_snapshot->rax;
  context_.rcx = context_snapshot->rcx;
  context_.rdx = context_snapshot->rdx;
  context_.rbx = context_snapshot->rbx;
  context_.rsp = context_snapshot->rsp;
  context_.rbp = context_snapshot->rbp;
  context_.rsi = context_snapshot->rsi;
  context_.rdi = context_snapshot->rdi;
  context_.r8 = context_snapshot->r8;
  context_.r9 = context_snapshot->r9;
  context_.r10 = context_snapshot->r10;
  context_.r11 = context_snapshot->r11;
  context_.r12 = context_snapshot->r12;
  context_.r13 = context_snapshot->r13;
  context_.r14 = context_snapshot->r14;
  context_.r15 = context_snapshot->r15;
  context_.rip = context_snapshot->rip;

  static_assert(sizeof(context_.fxsave) == sizeof(context_snapshot->fxsave));
  memcpy(context_.fxsave, &context_snapshot->fxsave, sizeof(context_.fxsave));

  // CET user state is the only feature that produces an extended-state entry here.
  if (context_snapshot->xstate.enabled_features & kMinidumpXStateCetU) {
    auto cet_u = std::make_unique<MinidumpXSaveAMD64CetU>();
    cet_u->InitializeFromSnapshot(context_snapshot);
    xsave_entries_.push_back(std::move(cet_u));
  }
}

size_t MinidumpContextAMD64Writer::Alignment() {
  // Reported to layout so this record is placed on a 16-byte boundary.
  return 16;
}

bool MinidumpContextAMD64Writer::WriteObject(FileWriterInterface* file_writer) {
  const size_t size = ContextSize();
  // The buffer starts zero-filled, so any bytes the pieces below do not cover are written as
  // zeros.
  std::vector<uint8_t> buffer(size, 0);
  memcpy(buffer.data(), &context_, sizeof(context_));

  if (!xsave_entries_.empty()) {
    MinidumpContextExHeader context_ex = {};
    // Offsets are relative to the context-ex header. The all and legacy ranges start at the
    // record's beginning, 1232 bytes before it. With one entry of size S, all.size is 1360 + S and
    // xstate.size is 1360 + S - 1296 = 64 + S.
    context_ex.all.offset = -static_cast<int32_t>(kExHeaderOffset);
    context_ex.all.size = static_cast<uint32_t>(size);
    context_ex.legacy.offset = -static_cast<int32_t>(kExHeaderOffset);
    context_ex.legacy.size = static_cast<uint32_t>(sizeof(context_));
    context_ex.xstate.offset =
        static_cast<int32_t>(kXSaveHeaderOffset - kExHeaderOffset);
    context_ex.xstate.size = static_cast<uint32_t>(size - kXSaveHeaderOffset);
    memcpy(buffer.data() + kExHeaderOffset, &context_ex, sizeof(context_ex));

    MinidumpXSaveAreaHeader xsave_header = {};
    for (const auto& entry : xsave_entries_)
      xsave_header.mask |= uint64_t{1} << entry->XCompBVBit();
    // Bit 63 of the compaction mask marks the XSAVE area as compacted, with features stored back
    // to back.
    xsave_header.compaction_mask = xsave_header.mask | (uint64_t{1} << 63);
    memcpy(buffer.data() + kXSaveHeaderOffset,
           &xsave_header,
           sizeof(xsave_header));

    // Entries are packed one after another in xsave_entries_ order, starting right after the XSAVE
    // header.
    size_t offset = kXSaveEntriesOffset;
    for (const auto& entry : xsave_entries_) {
      // If any entry fails to copy, nothing is written at all.
      if (!entry->Copy(buffer.data() + offset))
        return false;
      offset += entry->Size();
    }
  }
  return file_writer->Write(buffer.data(), buffer.size());
}

size_t MinidumpContextAMD64Writer::ContextSize() const {
  // Without entries, the record is written bare, matching WriteObject's path that skips the
  // extended parts.
  if (xsave_entries_.empty())
    return sizeof(context_);
  // The size is the fixed prefix up to the entries plus each entry's Size(), the same sum
  // WriteObject uses to place them.
  size_t size = kXSaveEntriesOffset;
  for (const auto& entry : xsave_entries_)
    size += entry->Size();
  return size;
}

}  // namespace wrenfold
