// Copyright 2026 The Wrenfold Authors

#include "snapshot/in_process_info/wrenfold_info_reader.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/logging.h"
#include "snapshot/elf/elf_image_reader.h"
#include "protocol/traits.h"
#include "protocol/wrenfold_info_records.h"

namespace wrenfold {

namespace {

// A TriState byte as read from a client; anything but 0, 1 or 2 is unset.
uint8_t ValidTriState(uint8_t value) {
  // A byte above kDisabled is outside the enumeration. Replacing it with kUnset lets the accessors
  // cast these bytes to TriState without producing an invalid value.
  if (value > kDisabled) {
    LOG(WARNING) << "Unsetting invalid TriState " << static_cast<int>(value);
    return kUnset;
  }
  return value;
}

// The distance stored in a note descriptor, sign-extended from the client's
// pointer width. |desc| is at least a pointer long.
template <typename Traits>
int64_t DistanceFromDescriptor(const std::string& desc) {
  // The distance is read as a signed value of the client's width so that widening to int64_t
  // sign-extends it. For example, 32-bit bytes of 0xfffffff0 become -16, not 4294967280.
  typename Traits::SignedPointer distance;
  memcpy(&distance, desc.data(), sizeof(distance));
  return distance;
}

}  // namespace

bool WrenfoldInfoAddressFromNote(const ElfImageReader& image,
                                 VMAddress* address) {
  const bool is_64_bit = image.Memory()->Is64Bit();
  // Only the first note with this name and type is used. Notes larger than the size limit are not
  // returned.
  std::unique_ptr<ElfImageReader::NoteReader> notes =
      image.NotesWithNameAndType(internal::kWrenfoldInfoNoteName,
                                 internal::kWrenfoldInfoNoteType,
                                 internal::kWrenfoldInfoNoteSizeLimit);
  std::string desc;
  VMAddress desc_address;
  // Any result other than success, whether no matching note or a failed read, leaves |address|
  // untouched.
  if (notes->NextNote(nullptr, nullptr, &desc, &desc_address) !=
      ElfImageReader::NoteReader::Result::kSuccess) {
    return false;
  }

  const size_t pointer_size = is_64_bit ? 8 : 4;
  // DistanceFromDescriptor copies a full pointer's worth of bytes without checking, so a shorter
  // descriptor must be rejected here.
  if (desc.size() < pointer_size) {
    LOG(WARNING) << "info note descriptor too short: " << desc.size();
    return false;
  }
  const int64_t distance =
      is_64_bit ? DistanceFromDescriptor<internal::Traits64>(desc)
                : DistanceFromDescriptor<internal::Traits32>(desc);

  // The sum is taken modulo 2^64; it must neither wrap nor leave the
  // address space of the image's width.
  const uint64_t max_address = is_64_bit ? std::numeric_limits<uint64_t>::max()
                                         : std::numeric_limits<uint32_t>::max();
  // The distance is relative to the descriptor's own address in memory. A negative distance
  // becomes a large unsigned value, so the unsigned addition subtracts modulo 2^64.
  const VMAddress result = desc_address + static_cast<uint64_t>(distance);
  // Adding a negative distance must not raise the address, and adding a positive one must not
  // lower it. For example, 0x10 + (-0x20) gives 0xfffffffffffffff0, which is above 0x10, so it
  // counts as wrapped. A 32-bit image at 0xfffffff0 with distance 0x20 does not wrap but gives
  // 0x100000010, which fails the max_address test.
  const bool wrapped =
      distance < 0 ? result > desc_address : result < desc_address;
  if (wrapped || result > max_address) {
    LOG(WARNING) << "info note distance out of range: " << distance;
    return false;
  }
  *address = result;
  return true;
}

// The structure in one width, behind a width-independent interface.
class WrenfoldInfoReader::InfoContainer {
 public:
  virtual ~InfoContainer() {}

  // Reads the structure at |address|; false after one log line.
  virtual bool Read(const ProcessMemoryRange* memory, VMAddress address) = 0;

  // The fields of a structure read by Read(), widened.
  virtual uint8_t HandlerBehavior() const = 0;
  virtual uint8_t Forwarding() const = 0;
  virtual uint8_t GatherMemory() const = 0;
  virtual uint8_t LimitStack() const = 0;
  virtual uint32_t Cap() const = 0;
  virtual VMAddress ExtraMemoryRanges() const = 0;
  virtual VMAddress SimpleAnnotations() const = 0;
  virtual VMAddress UserStreamHead() const = 0;
  virtual VMAddress AnnotationsList() const = 0;

 protected:
  InfoContainer() = default;
};

template <typename Traits>
class WrenfoldInfoReader::InfoContainerSpecific final
    : public WrenfoldInfoReader::InfoContainer {
 public:
  InfoContainerSpecific() : info() {}
  ~InfoContainerSpecific() override {}

  bool Read(const ProcessMemoryRange* memory, VMAddress address) override {
    using Record = internal::WrenfoldInfoRecord<Traits>;
    // This is the size of the record this build knows, in the client's width.
    constexpr uint32_t kFullSize = sizeof(Record);

    // The signature and size are read on their own first, so the size can bound the full read
    // below.
    struct {
      uint32_t signature;
      uint32_t size;
    } header;
    if (!memory->Read(address, sizeof(header), &header)) {
      return false;
    }
    if (header.signature != internal::kWrenfoldInfoSignature) {
      LOG(ERROR) << "invalid signature 0x" << std::hex << header.signature;
      return false;
    }

    // Bytes beyond the client's size stay zero: an older, shorter structure
    // has its later fields unset, null or 0.
    memset(&info, 0, sizeof(info));
    // The read is capped at kFullSize, so a larger size from the client reads only the known
    // fields. A smaller size reads only what the client declares, and the memset leaves the rest
    // zero.
    if (!memory->Read(address, std::min(header.size, kFullSize), &info)) {
      return false;
    }
    // A larger size is accepted; it is only logged.
    if (header.size > kFullSize) {
      LOG(INFO) << "large wrenfold info size " << header.size;
    }
    // The version field lies inside the record, so it can be checked only after the full read.
    if (info.version != internal::kWrenfoldInfoVersion) {
      LOG(ERROR) << "unexpected version " << info.version;
      return false;
    }

    // Each option byte is corrected in place, so every accessor returns a valid TriState value.
    info.wrenfold_handler_behavior =
        ValidTriState(info.wrenfold_handler_behavior);
    info.system_crash_reporter_forwarding =
        ValidTriState(info.system_crash_reporter_forwarding);
    info.gather_indirectly_referenced_memory =
        ValidTriState(info.gather_indirectly_referenced_memory);
    info.limit_stack_capture_to_sp =
        ValidTriState(info.limit_stack_capture_to_sp);
    return true;
  }

  uint8_t HandlerBehavior() const override {
    return info.wrenfold_handler_behavior;
  }
  uint8_t Forwarding() const override {
    return info.system_crash_reporter_forwarding;
  }
  uint8_t GatherMemory() const override {
    return info.gather_indirectly_referenced_memory;
  }
  uint8_t LimitStack() const override { return info.limit_stack_capture_to_sp; }
  uint32_t Cap() const override {
    return info.indirectly_referenced_memory_cap;
  }
  VMAddress ExtraMemoryRanges() const override {
    return info.extra_memory_ranges;
  }
  VMAddress SimpleAnnotations() const override {
    return info.simple_annotations;
  }
  VMAddress UserStreamHead() const override {
    return info.user_data_minidump_stream_head;
  }
  VMAddress AnnotationsList() const override { return info.annotations_list; }

  internal::WrenfoldInfoRecord<Traits> info;  // as read, options corrected
};

WrenfoldInfoReader::WrenfoldInfoReader() : container_(), is_64_bit_(false) {}

WrenfoldInfoReader::~WrenfoldInfoReader() = default;

// A container of the client's width is built and read. Only on success do container_ and
// is_64_bit_ change, so a failed call keeps whatever an earlier successful call set.
bool WrenfoldInfoReader::Initialize(const ProcessMemoryRange* memory,
                                    VMAddress address) {
  const bool is_64_bit = memory->Is64Bit();
  std::unique_ptr<InfoContainer> container;
  if (is_64_bit) {
    container = std::make_unique<InfoContainerSpecific<internal::Traits64>>();
  } else {
    container = std::make_unique<InfoContainerSpecific<internal::Traits32>>();
  }
  if (!container->Read(memory, address)) {
    return false;
  }
  container_ = std::move(container);
  is_64_bit_ = is_64_bit;
  return true;
}

TriState WrenfoldInfoReader::WrenfoldHandlerBehavior() const {
  // Every accessor requires a successful Initialize(); before that, container_ is null.
  DCHECK(container_);
  return static_cast<TriState>(container_->HandlerBehavior());
}

TriState WrenfoldInfoReader::SystemCrashReporterForwarding() const {
  DCHECK(container_);
  return static_cast<TriState>(container_->Forwarding());
}

TriState WrenfoldInfoReader::GatherIndirectlyReferencedMemory() const {
  DCHECK(container_);
  return static_cast<TriState>(container_->GatherMemory());
}

TriState WrenfoldInfoReader::LimitStackCaptureToSp() const {
  DCHECK(container_);
  return static_cast<TriState>(container_->LimitStack());
}

uint32_t WrenfoldInfoReader::IndirectlyReferencedMemoryCap() const {
  DCHECK(container_);
  return container_->Cap();
}

// Address fields are the client's pointers widened to VMAddress. They are zero when the client's
// declared size did not reach them.
VMAddress WrenfoldInfoReader::ExtraMemoryRanges() const {
  DCHECK(container_);
  return container_->ExtraMemoryRanges();
}

VMAddress WrenfoldInfoReader::SimpleAnnotations() const {
  DCHECK(container_);
  return container_->SimpleAnnotations();
}

VMAddress WrenfoldInfoReader::AnnotationsList() const {
  DCHECK(container_);
  return container_->AnnotationsList();
}

VMAddress WrenfoldInfoReader::UserDataMinidumpStreamHead() const {
  DCHECK(container_);
  return container_->UserStreamHead();
}

}  // namespace wrenfold
