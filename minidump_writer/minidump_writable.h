// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRITABLE_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRITABLE_H_

#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <memory>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "util/file/file_io.h"

namespace wrenfold {

class FileWriterInterface;

namespace internal {

// One object of a minidump writer tree. The tree is frozen, then laid out in
// two phases (structure first, bulk memory last) so that every reference one
// object holds to another (an RVA or a location descriptor) is known before
// the first byte goes out; then the objects are written front to back.
class MinidumpWritable {
 public:
  MinidumpWritable(const MinidumpWritable&) = delete;
  MinidumpWritable& operator=(const MinidumpWritable&) = delete;
  virtual ~MinidumpWritable();

  // Freezes the tree below this object, lays it out with this object at
  // offset 0 and writes it.
  virtual bool WriteEverything(FileWriterInterface* file_writer);

  // Each of these fields, which belong to other objects of the same tree,
  // receives this object's offset (and size) during layout.
  void RegisterRVA(RVA* rva);
  void RegisterRVA(RVA64* rva64);
  void RegisterLocationDescriptor(
      MINIDUMP_LOCATION_DESCRIPTOR* location_descriptor);
  void RegisterLocationDescriptor(
      MINIDUMP_LOCATION_DESCRIPTOR64* location_descriptor64);

 protected:
  enum State {
    kStateMutable = 0,
    kStateFrozen,
    kStateWritable,
    kStateWritten,
  };

  enum Phase {
    kPhaseEarly = 0,
    kPhaseLate,
  };

  // The error return of the layout walk.
  static constexpr size_t kInvalidSize = std::numeric_limits<size_t>::max();

  // No object needs more; padding is taken from kZeroes.
  static constexpr size_t kMaximumAlignment = 16;

  MinidumpWritable();

  State state() const { return state_; }

  // Moves to kStateFrozen and freezes the children in order. Overrides call
  // this first, then fix their counts and register references to children.
  virtual bool Freeze();

  // The number of bytes of this object's own record, without children.
  virtual size_t SizeOfObject() = 0;

  virtual size_t Alignment();

  virtual std::vector<MinidumpWritable*> Children();

  virtual Phase WritePhase();

  // Places this object and its descendants that belong to |phase| starting
  // at |*offset|, appending them to |write_sequence|. Returns the bytes they
  // occupy including this object's leading padding, or kInvalidSize.
  size_t WillWriteAtOffset(Phase phase,
                           FileOffset* offset,
                           std::vector<MinidumpWritable*>* write_sequence);

  // Told this object's final offset before references to it are filled.
  virtual bool WillWriteAtOffsetImpl(FileOffset offset);

  // Writes the leading padding and then the object's own record.
  bool WritePaddingAndObject(FileWriterInterface* file_writer);

  // Writes exactly SizeOfObject() bytes.
  virtual bool WriteObject(FileWriterInterface* file_writer) = 0;

  // The objects that |owned| holds, in order, as Children() returns them.
  template <typename T>
  static std::vector<MinidumpWritable*> OwnedChildren(
      const std::vector<std::unique_ptr<T>>& owned) {
    std::vector<MinidumpWritable*> children;
    children.reserve(owned.size());
    for (const auto& child : owned)
      children.push_back(child.get());
    return children;
  }

  // Stores |count| in the 32-bit count field |*field| of a record. Logs
  // "|name| |count| out of range" and returns false when it does not fit.
  static bool StoreCount(size_t count, const char* name, uint32_t* field);

 private:
  std::vector<RVA*> registered_rvas_;        // weak
  std::vector<RVA64*> registered_rva64s_;    // weak
  std::vector<MINIDUMP_LOCATION_DESCRIPTOR*>
      registered_location_descriptors_;      // weak
  std::vector<MINIDUMP_LOCATION_DESCRIPTOR64*>
      registered_location_descriptor64s_;    // weak
  size_t leading_pad_bytes_;
  State state_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRITABLE_H_
