// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_writable.h"

#include <limits>

#include "base/logging.h"
#include "util/file/file_writer.h"

namespace wrenfold {
namespace internal {

namespace {

// The source of all padding: an object is never more than
// kMaximumAlignment - 1 bytes away from its alignment.
constexpr uint8_t kZeroes[15] = {};

}  // namespace

// A new object starts mutable with no padding. Registered references are added later, during the
// owner's Freeze.
MinidumpWritable::MinidumpWritable()
    : registered_rvas_(),
      registered_rva64s_(),
      registered_location_descriptors_(),
      registered_location_descriptor64s_(),
      leading_pad_bytes_(0),
      state_(kStateMutable) {}

MinidumpWritable::~MinidumpWritable() = default;

// Freezes the tree, then runs two layout passes that share |offset| and |write_sequence|.
// Early-phase objects are placed from offset 0, and late-phase objects start after the early total
// (an early total of 100 puts the first late object at 100). The objects are then written in
// sequence order, which matches ascending file offsets.
bool MinidumpWritable::WriteEverything(FileWriterInterface* file_writer) {
  if (!Freeze())
    return false;

  FileOffset offset = 0;
  std::vector<MinidumpWritable*> write_sequence;
  const size_t early = WillWriteAtOffset(kPhaseEarly, &offset, &write_sequence);
  if (early == kInvalidSize)
    return false;

  // The early phase's size was checked against FileOffset by the walk.
  offset += early;
  if (WillWriteAtOffset(kPhaseLate, &offset, &write_sequence) == kInvalidSize)
    return false;

  // Each object writes its own leading padding, so the file position stays equal to the offsets
  // computed above.
  for (MinidumpWritable* writable : write_sequence) {
    if (!writable->WritePaddingAndObject(file_writer))
      return false;
  }
  return true;
}

// Only the pointer is kept. The field is filled during layout, so it must still exist then; every
// registered field receives the same value.
void MinidumpWritable::RegisterRVA(RVA* rva) {
  registered_rvas_.push_back(rva);
}

void MinidumpWritable::RegisterRVA(RVA64* rva64) {
  registered_rva64s_.push_back(rva64);
}

void MinidumpWritable::RegisterLocationDescriptor(
    MINIDUMP_LOCATION_DESCRIPTOR* location_descriptor) {
  registered_location_descriptors_.push_back(location_descriptor);
}

void MinidumpWritable::RegisterLocationDescriptor(
    MINIDUMP_LOCATION_DESCRIPTOR64* location_descriptor64) {
  registered_location_descriptor64s_.push_back(location_descriptor64);
}

// Stops at the first child that fails, leaving later children unfrozen.
bool MinidumpWritable::Freeze() {
  state_ = kStateFrozen;
  for (MinidumpWritable* child : Children()) {
    if (!child->Freeze())
      return false;
  }
  return true;
}

size_t MinidumpWritable::Alignment() {
  return 4;
}

std::vector<MinidumpWritable*> MinidumpWritable::Children() {
  return std::vector<MinidumpWritable*>();
}

MinidumpWritable::Phase MinidumpWritable::WritePhase() {
  return kPhaseEarly;
}

size_t MinidumpWritable::WillWriteAtOffset(
    Phase phase,
    FileOffset* offset,
    std::vector<MinidumpWritable*>* write_sequence) {
  // Works on a copy. |*offset| is updated only after padding, so the caller sees where the record
  // itself starts.
  FileOffset local_offset = *offset;
  CHECK_GE(local_offset, 0);

  size_t leading_pad_bytes_this_phase = 0;
  size_t size;
  // An object of the other phase adds no bytes of its own, but its children are still visited,
  // because they may belong to this phase.
  if (phase == WritePhase()) {
    write_sequence->push_back(this);

    size = SizeOfObject();
    // A zero-size object takes no padding and is placed at the unaligned offset.
    if (size > 0) {
      const size_t alignment = Alignment();
      CHECK_LE(alignment, kMaximumAlignment);
      // For example, offset 10 with alignment 4 gives (4 - 2) % 4 = 2 pad bytes and a start of 12.
      // Offset 12 gives (4 - 0) % 4 = 0.
      leading_pad_bytes_this_phase =
          (alignment - static_cast<size_t>(local_offset) % alignment) %
          alignment;
      local_offset += leading_pad_bytes_this_phase;
      *offset = local_offset;
    }
    leading_pad_bytes_ = leading_pad_bytes_this_phase;

    if (!WillWriteAtOffsetImpl(local_offset))
      return kInvalidSize;

    // 32-bit references need the offset to fit in a uint32_t, or layout fails.
    if (!registered_rvas_.empty() ||
        !registered_location_descriptors_.empty()) {
      if (static_cast<uint64_t>(local_offset) >
          std::numeric_limits<uint32_t>::max()) {
        LOG(ERROR) << "offset " << local_offset << " out of range";
        return kInvalidSize;
      }
      for (RVA* rva : registered_rvas_)
        *rva = static_cast<RVA>(local_offset);

      if (!registered_location_descriptors_.empty()) {
        // A descriptor's DataSize is the object's own record size only; its children are not
        // included.
        if (size > std::numeric_limits<uint32_t>::max()) {
          LOG(ERROR) << "size " << size << " out of range";
          return kInvalidSize;
        }
        for (MINIDUMP_LOCATION_DESCRIPTOR* descriptor :
             registered_location_descriptors_) {
          descriptor->DataSize = static_cast<uint32_t>(size);
          descriptor->Rva = static_cast<RVA>(local_offset);
        }
      }
    }

    if (!registered_rva64s_.empty() ||
        !registered_location_descriptor64s_.empty()) {
      // 64-bit references only need a non-negative offset.
      if (local_offset < 0) {
        LOG(ERROR) << "offset " << local_offset << " out of range";
        return kInvalidSize;
      }
      for (RVA64* rva64 : registered_rva64s_)
        *rva64 = static_cast<RVA64>(local_offset);
      for (MINIDUMP_LOCATION_DESCRIPTOR64* descriptor64 :
           registered_location_descriptor64s_) {
        descriptor64->DataSize = size;
        descriptor64->Rva = static_cast<RVA64>(local_offset);
      }
    }

    state_ = kStateWritable;
  } else {
    size = 0;
  }

  // Children follow this object's record back to back. Each child starts at local_offset plus
  // |size|, and |size| grows by each earlier child's total, padding included. A 64-byte record at
  // 0 with a 20-byte first child puts the second child at 84.
  for (MinidumpWritable* child : Children()) {
    FileOffset child_offset;
    if (size > static_cast<size_t>(std::numeric_limits<FileOffset>::max()) ||
        __builtin_add_overflow(
            local_offset, static_cast<FileOffset>(size), &child_offset)) {
      LOG(ERROR) << "offset " << static_cast<uint64_t>(local_offset) << " + "
                 << size << " out of range";
      return kInvalidSize;
    }
    const size_t child_size =
        child->WillWriteAtOffset(phase, &child_offset, write_sequence);
    if (child_size == kInvalidSize)
      return kInvalidSize;
    if (__builtin_add_overflow(size, child_size, &size)) {
      LOG(ERROR) << "size " << size << " + " << child_size << " out of range";
      return kInvalidSize;
    }
  }

  // A child's result may itself be kInvalidSize only by error; a legitimate
  // total reaching it is refused too.
  if (__builtin_add_overflow(leading_pad_bytes_this_phase, size, &size) ||
      size == kInvalidSize) {
    LOG(ERROR) << "size out of range";
    return kInvalidSize;
  }
  // The total includes this object's leading padding, so the parent advances past it when placing
  // the next sibling.
  return size;
}

bool MinidumpWritable::WillWriteAtOffsetImpl(FileOffset /* offset */) {
  return true;
}

// Layout must have run first, because both the padding and the referenced offsets were fixed
// there.
bool MinidumpWritable::WritePaddingAndObject(FileWriterInterface* file_writer) {
  DCHECK_EQ(state_, kStateWritable);
  static_assert(sizeof(kZeroes) == kMaximumAlignment - 1);
  if (leading_pad_bytes_ && !file_writer->Write(kZeroes, leading_pad_bytes_))
    return false;
  if (!WriteObject(file_writer))
    return false;
  state_ = kStateWritten;
  return true;
}

// static
bool MinidumpWritable::StoreCount(size_t count,
                                  const char* name,
                                  uint32_t* field) {
  // On refusal, |*field| is left unchanged and the caller is expected to fail its Freeze.
  if (count > std::numeric_limits<uint32_t>::max()) {
    LOG(ERROR) << name << " " << count << " out of range";
    return false;
  }
  *field = static_cast<uint32_t>(count);
  return true;
}

}  // namespace internal
}  // namespace wrenfold
