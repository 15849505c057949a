// Copyright 2026 The Wrenfold Authors

#include "snapshot/elf/module_snapshot_elf.h"

#include <elf.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "snapshot/memory_snapshot_generic.h"
#include "snapshot/in_process_info/image_annotation_reader.h"
#include "protocol/wrenfold_info_records.h"
#include "util/numeric/checked_address_range.h"

namespace wrenfold {
namespace internal {

namespace {

// The name of GNU notes; the build ID note's type is NT_GNU_BUILD_ID.
constexpr char kGNUNoteName[] = "GNU";

}  // namespace

ModuleSnapshotElf::ModuleSnapshotElf(const std::string& name,
                                     ElfImageReader* elf_reader,
                                     ModuleSnapshot::ModuleType type,
                                     ProcessMemoryRange* process_memory_range,
                                     const ProcessMemory* process_memory)
    : name_(name),
      elf_reader_(elf_reader),
      process_memory_range_(process_memory_range),
      process_memory_(process_memory),
      wrenfold_info_(),
      build_id_(),
      type_(type),
      streams_(),
      initialized_(false) {}

ModuleSnapshotElf::~ModuleSnapshotElf() = default;

bool ModuleSnapshotElf::Initialize() {
  // Initialize may run only once; every other accessor that checks initialized_ relies on it
  // having run.
  DCHECK(!initialized_);
  if (!elf_reader_) {
    LOG(ERROR) << "no elf reader";
    return false;
  }

  // The structure is read only through the image's own range: a note that
  // points outside the module leaves it without a structure.
  VMAddress info_address;
  // If no info structure is found, or it cannot be read, wrenfold_info_ stays null, and options,
  // annotations and user streams all come back empty.
  if (WrenfoldInfoAddressFromNote(*elf_reader_, &info_address)) {
    ProcessMemoryRange image_range;
    if (image_range.Initialize(*elf_reader_->Memory())) {
      auto info = std::make_unique<WrenfoldInfoReader>();
      if (info->Initialize(&image_range, info_address)) {
        wrenfold_info_ = std::move(info);
      }
    }
  }

  // The build ID is read whether or not an info structure exists, so a module without one still
  // gets an identifier.
  build_id_ = ReadBuildID();

  // Success here needs only an ELF reader; a missing info structure or build ID is not an error.
  initialized_ = true;
  return true;
}

bool ModuleSnapshotElf::GetWrenfoldOptions(
    WrenfoldInfoClientOptions* options) {
  DCHECK(initialized_);
  // Each field of |options| is copied from the structure, so a caller can merge several modules'
  // options from the returned values.
  if (!wrenfold_info_) {
    return false;
  }
  options->wrenfold_handler_behavior =
      wrenfold_info_->WrenfoldHandlerBehavior();
  options->system_crash_reporter_forwarding =
      wrenfold_info_->SystemCrashReporterForwarding();
  options->gather_indirectly_referenced_memory =
      wrenfold_info_->GatherIndirectlyReferencedMemory();
  options->indirectly_referenced_memory_cap =
      wrenfold_info_->IndirectlyReferencedMemoryCap();
  return true;
}

std::string ModuleSnapshotElf::Name() const {
  DCHECK(initialized_);
  return name_;
}

uint64_t ModuleSnapshotElf::Address() const {
  DCHECK(initialized_);
  return elf_reader_->Address();
}

uint64_t ModuleSnapshotElf::Size() const {
  DCHECK(initialized_);
  return elf_reader_->Size();
}

// Always 0; no time is read from the module.
time_t ModuleSnapshotElf::Timestamp() const {
  return 0;
}

// All four parts are always 0; no version is read from the image.
void ModuleSnapshotElf::FileVersion(uint16_t* version_0,
                                    uint16_t* version_1,
                                    uint16_t* version_2,
                                    uint16_t* version_3) const {
  *version_0 = 0;
  *version_1 = 0;
  *version_2 = 0;
  *version_3 = 0;
}

// As with FileVersion, all four parts are always 0.
void ModuleSnapshotElf::SourceVersion(uint16_t* version_0,
                                      uint16_t* version_1,
                                      uint16_t* version_2,
                                      uint16_t* version_3) const {
  *version_0 = 0;
  *version_1 = 0;
  *version_2 = 0;
  *version_3 = 0;
}

ModuleSnapshot::ModuleType ModuleSnapshotElf::GetModuleType() const {
  return type_;
}

// The age is always 0, so the identifier rests on the build ID alone.
void ModuleSnapshotElf::UUIDAndAge(UUID* uuid, uint32_t* age) const {
  DCHECK(initialized_);
  *age = 0;

  // The identifier is the build ID's first 16 bytes as they lie in memory,
  // zero-padded. InitializeFromBytes reads the first three fields in
  // network order; swapping them back keeps the bytes where they were.
  std::vector<uint8_t> build_id = BuildID();
  // A 20-byte build ID stays 20 bytes and only its first 16 are used; an 8-byte ID gains 8 zero
  // bytes; an empty ID yields an all-zero identifier.
  build_id.resize(std::max<size_t>(build_id.size(), 16), 0);
  uuid->InitializeFromBytes(build_id.data());
  // For example, bytes 01 02 03 04 are read as data_1 0x01020304; the swap makes it 0x04030201,
  // which a little-endian host stores as 01 02 03 04 again.
  uuid->data_1 = __builtin_bswap32(uuid->data_1);
  uuid->data_2 = __builtin_bswap16(uuid->data_2);
  uuid->data_3 = __builtin_bswap16(uuid->data_3);
}

std::string ModuleSnapshotElf::DebugFileName() const {
  DCHECK(initialized_);
  // Only the last path component is kept, so "/usr/lib/libfoo.so" gives "libfoo.so".
  return base::FilePath(name_).BaseName().value();
}

std::vector<uint8_t> ModuleSnapshotElf::BuildID() const {
  DCHECK(initialized_);
  return build_id_;
}

std::vector<uint8_t> ModuleSnapshotElf::ReadBuildID() const {
  // Only notes named "GNU" of type NT_GNU_BUILD_ID and no larger than kMaxBuildIDNoteSize are
  // offered, so the name and type need not be read back.
  std::unique_ptr<ElfImageReader::NoteReader> notes =
      elf_reader_->NotesWithNameAndType(kGNUNoteName, NT_GNU_BUILD_ID,
                                        kMaxBuildIDNoteSize);
  std::string desc;
  VMAddress desc_address;
  // Only the first matching note is used; any result other than success, including no note at all,
  // gives an empty ID.
  if (notes->NextNote(nullptr, nullptr, &desc, &desc_address) !=
      ElfImageReader::NoteReader::Result::kSuccess) {
    return std::vector<uint8_t>();
  }
  return std::vector<uint8_t>(desc.begin(), desc.end());
}

std::vector<std::string> ModuleSnapshotElf::AnnotationsVector() const {
  return std::vector<std::string>();
}

std::map<std::string, std::string> ModuleSnapshotElf::AnnotationsSimpleMap()
    const {
  DCHECK(initialized_);
  std::map<std::string, std::string> annotations;
  // A zero address means the module has no map. If reading fails part way, the partial map is
  // dropped, so callers see all or nothing.
  if (wrenfold_info_ && wrenfold_info_->SimpleAnnotations() != 0) {
    ImageAnnotationReader reader(process_memory_range_);
    if (!reader.SimpleMap(wrenfold_info_->SimpleAnnotations(),
                          &annotations)) {
      annotations.clear();
    }
  }
  return annotations;
}

std::vector<AnnotationSnapshot> ModuleSnapshotElf::AnnotationObjects() const {
  DCHECK(initialized_);
  std::vector<AnnotationSnapshot> annotations;
  if (wrenfold_info_ && wrenfold_info_->AnnotationsList() != 0) {
    // A list that breaks off part way still yields the annotations before
    // the break.
    ImageAnnotationReader reader(process_memory_range_);
    // The result is ignored on purpose, unlike the simple map.
    reader.AnnotationsList(wrenfold_info_->AnnotationsList(), &annotations);
  }
  return annotations;
}

std::set<CheckedRange<uint64_t, uint64_t>>
ModuleSnapshotElf::ExtraMemoryRanges() const {
  return std::set<CheckedRange<uint64_t, uint64_t>>();
}

std::vector<const UserMinidumpStream*>
ModuleSnapshotElf::CustomMinidumpStreams() const {
  DCHECK(initialized_);
  // Clearing destroys the streams of any earlier call, so pointers returned then must not be used
  // after this call.
  streams_.clear();

  std::vector<const UserMinidumpStream*> result;
  if (!wrenfold_info_) {
    return result;
  }

  const bool is_64_bit = process_memory_range_->Is64Bit();
  std::set<VMAddress> visited;
  VMAddress address = wrenfold_info_->UserDataMinidumpStreamHead();
  while (address != 0) {
    // The count is checked before the next insert, so at most kMaxUserDataMinidumpStreams entries
    // are read; the 1025th address ends the loop.
    if (visited.size() == kMaxUserDataMinidumpStreams) {
      LOG(WARNING) << "more than " << kMaxUserDataMinidumpStreams
                   << " user data streams in " << name_;
      break;
    }
    // An address seen before means the list loops back, and following it would never end.
    if (!visited.insert(address).second) {
      LOG(WARNING) << "cycle in user data stream list of " << name_
                   << " at 0x" << std::hex << address;
      break;
    }

    UserDataMinidumpStreamListEntry entry;
    if (!process_memory_->Read(address, sizeof(entry), &entry)) {
      LOG(WARNING) << "could not read user data stream entry from " << name_;
      break;
    }
    // The next link is taken before any checks below, so a skipped entry still leads on to the
    // rest of the list.
    address = entry.next;

    // Empty entries are skipped without a warning, but they still count toward the entry limit.
    if (entry.size == 0) {
      continue;
    }
    // Validity depends on the process's bitness: in a 32-bit process, a base of 0xFFFFF000 with
    // size 0x2000 passes the end of the address space and is rejected.
    const CheckedVMAddressRange range(is_64_bit, entry.base_address,
                                      entry.size);
    if (!range.IsValid()) {
      LOG(WARNING) << "user data stream " << range.AsString()
                   << " out of range in " << name_;
      continue;
    }
    // The limit is 64 << 20, which is 67108864 bytes.
    if (entry.size > kMaxUserDataMinidumpStreamSize) {
      LOG(WARNING) << "user data stream of " << entry.size
                   << " bytes too large in " << name_;
      continue;
    }

    // Each stream is created from the entry's type and its memory range.
    auto memory = std::make_unique<MemorySnapshotGeneric>();
    memory->Initialize(process_memory_, entry.base_address, entry.size);
    streams_.push_back(
        std::make_unique<UserMinidumpStream>(entry.stream_type,
                                             memory.release()));
    // The returned pointers stay valid until the next call or until this object is destroyed.
    result.push_back(streams_.back().get());
  }
  return result;
}

}  // namespace internal
}  // namespace wrenfold
