// Copyright 2026 The Wrenfold Authors

#include "snapshot/elf/elf_image_reader.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/logging.h"
#include "util/numeric/checked_range.h"

namespace wrenfold {

namespace {

// Whether [address, address + size) neither wraps nor leaves |range|.
bool RangeInside(const ProcessMemoryRange& range,
                 VMAddress address,
                 VMSize size) {
  const CheckedRange<VMAddress, VMSize> inner(address, size);
  const CheckedRange<VMAddress, VMSize> outer(range.Base(), range.Size());
  // Example: for a range with base 0x1000 and size 0x2000, address 0x2f00 with size 0x200 ends at
  // 0x3100, which is past 0x3000, so the result is false.
  return inner.IsValid() && outer.ContainsRange(inner);
}

// The note header has the same three 32-bit words in both widths.
static_assert(sizeof(Elf32_Nhdr) == 12 && sizeof(Elf64_Nhdr) == 12);

}  // namespace

// The program header table of an image, in either width. Addresses it
// returns are link-time addresses, before the load bias.
class ElfImageReader::ProgramHeaderTable {
 public:
  // Virtual so that deleting a table through a base-class pointer runs the width-specific
  // destructor.
  virtual ~ProgramHeaderTable() {}

  // Every PT_LOAD must have a range that does not wrap in the image's width,
  // and each must start strictly above the previous one.
  virtual bool VerifyLoadSegments(bool verbose) const = 0;

  // The size of the table in bytes.
  virtual size_t Size() const = 0;

  // The first PT_DYNAMIC; none logs "no dynamic segment".
  virtual bool GetDynamicSegment(VMAddress* address, VMSize* size) const = 0;

  // The p_vaddr of the first PT_LOAD that maps file offset 0.
  virtual bool GetPreferredElfHeaderAddress(VMAddress* address,
                                            bool verbose) const = 0;

  // From the first PT_LOAD's start to the last PT_LOAD's end.
  virtual bool GetPreferredLoadedMemoryRange(VMAddress* address,
                                             VMSize* size,
                                             bool verbose) const = 0;

  // The next PT_NOTE with a non-zero address at or after index
  // |*start_index|; |*start_index| becomes the index after it.
  virtual bool GetNoteSegment(size_t* start_index,
                              VMAddress* address,
                              VMSize* size) const = 0;
};

// Instantiated for Elf32_Phdr and Elf64_Phdr. Field widths follow the header type, and results are
// widened to VMAddress and VMSize.
template <typename PhdrType>
class ElfImageReader::ProgramHeaderTableSpecific final
    : public ElfImageReader::ProgramHeaderTable {
 public:
  ProgramHeaderTableSpecific() : table_() {}
  ProgramHeaderTableSpecific(const ProgramHeaderTableSpecific&) = delete;
  ProgramHeaderTableSpecific& operator=(const ProgramHeaderTableSpecific&) =
      delete;
  ~ProgramHeaderTableSpecific() override = default;

  // Reads |count| headers at |address|; the caller bounds |count|.
  bool Initialize(const ProcessMemoryRange& memory,
                  VMAddress address,
                  size_t count,
                  bool verbose) {
    // On a failed read the table is emptied, so Size() reports 0 rather than the count that was
    // never read.
    table_.resize(count);
    // With no headers nothing is read, and verification passes on the empty table.
    if (count > 0 &&
        !memory.Read(address, count * sizeof(PhdrType), table_.data())) {
      table_.clear();
      return false;
    }
    // Verifying at load time lets GetPreferredLoadedMemoryRange() rely on ordered load segments
    // that do not wrap.
    return VerifyLoadSegments(verbose);
  }

  bool VerifyLoadSegments(bool verbose) const override {
    using Address = decltype(PhdrType::p_vaddr);
    bool have_previous = false;
    Address previous = 0;
    for (const PhdrType& header : table_) {
      if (header.p_type != PT_LOAD) {
        continue;
      }
      const CheckedRange<Address, Address> load_range(
          header.p_vaddr, static_cast<Address>(header.p_memsz));
      if (!load_range.IsValid()) {
        LOG_IF(ERROR, verbose) << "bad load range";
        return false;
      }
      // Only start addresses are compared, and an equal start counts as out of order.
      if (have_previous && header.p_vaddr <= previous) {
        LOG_IF(ERROR, verbose) << "out of order load segments";
        return false;
      }
      have_previous = true;
      previous = header.p_vaddr;
    }
    return true;
  }

  // For example, nine Elf64_Phdr entries of 56 bytes each give 504.
  size_t Size() const override { return sizeof(PhdrType) * table_.size(); }

  // The first PT_DYNAMIC wins. The address is link-time; callers add the load bias.
  bool GetDynamicSegment(VMAddress* address, VMSize* size) const override {
    for (const PhdrType& header : table_) {
      if (header.p_type == PT_DYNAMIC) {
        *address = header.p_vaddr;
        *size = header.p_memsz;
        return true;
      }
    }
    // This is logged whatever the caller's verbosity, unlike the other lookups.
    LOG(ERROR) << "no dynamic segment";
    return false;
  }

  bool GetPreferredElfHeaderAddress(VMAddress* address,
                                    bool verbose) const override {
    for (const PhdrType& header : table_) {
      // The segment that maps file offset 0 holds the ELF header, so its p_vaddr is where the
      // header sits before the load bias. Initialize() subtracts it from the real header address.
      if (header.p_type == PT_LOAD && header.p_offset == 0) {
        *address = header.p_vaddr;
        return true;
      }
    }
    LOG_IF(ERROR, verbose) << "no preferred header address";
    return false;
  }

  bool GetPreferredLoadedMemoryRange(VMAddress* address,
                                     VMSize* size,
                                     bool verbose) const override {
    const PhdrType* first = nullptr;
    const PhdrType* last = nullptr;
    // Starts were verified to increase, so table order is address order here. first and last are
    // therefore the lowest- and highest-starting load segments.
    for (const PhdrType& header : table_) {
      if (header.p_type == PT_LOAD) {
        if (!first) {
          first = &header;
        }
        last = &header;
      }
    }
    if (!first) {
      LOG_IF(ERROR, verbose) << "no load segments";
      return false;
    }
    // VerifyLoadSegments() ensured that the last segment ends without
    // wrapping and starts at or above the first.
    const VMAddress base = first->p_vaddr;
    // The value is widened before the add, so a 32-bit sum is not cut off. A first segment at 0x0
    // and a last at 0x20000 with p_memsz 0x1234 give base 0 and size 0x21234.
    const VMAddress end = VMAddress{last->p_vaddr} + last->p_memsz;
    *address = base;
    *size = end - base;
    return true;
  }

  bool GetNoteSegment(size_t* start_index,
                      VMAddress* address,
                      VMSize* size) const override {
    // The search resumes at the caller's index, so successive calls walk the PT_NOTE entries in
    // table order. Once past the end, the index is left at the table size and later calls find
    // nothing at once.
    for (size_t index = *start_index; index < table_.size(); ++index) {
      const PhdrType& header = table_[index];
      // Note segments with p_vaddr 0 are passed over.
      if (header.p_type == PT_NOTE && header.p_vaddr != 0) {
        *start_index = index + 1;
        *address = header.p_vaddr;
        *size = header.p_memsz;
        return true;
      }
    }
    *start_index = table_.size();
    return false;
  }

 private:
  std::vector<PhdrType> table_;
};

// Both addresses start at 0, so the first NextNote() finds the current segment used up and loads
// the first note segment. max_note_size is capped at kMaxNoteSizeLimit. The raw pointers to the
// image reader, its range and its table must outlive this reader.
ElfImageReader::NoteReader::NoteReader(const ElfImageReader* elf_reader,
                                       const ProcessMemoryRange* range,
                                       const ProgramHeaderTable* phdr_table,
                                       size_t max_note_size,
                                       const std::string& name_filter,
                                       NoteType type_filter,
                                       bool use_filter)
    : current_address_(0),
      segment_end_address_(0),
      elf_reader_(elf_reader),
      range_(range),
      phdr_table_(phdr_table),
      segment_range_(),
      phdr_index_(0),
      max_note_size_(std::min(max_note_size, kMaxNoteSizeLimit)),
      notes_examined_(0),
      name_filter_(name_filter),
      type_filter_(type_filter),
      use_filter_(use_filter),
      is_valid_(true),
      retry_(false) {}

ElfImageReader::NoteReader::~NoteReader() = default;

ElfImageReader::NoteReader::Result ElfImageReader::NoteReader::NextNote(
    std::string* name,
    NoteType* type,
    std::string* desc,
    VMAddress* desc_address) {
  // Once a read has failed the reader stays failed, and every later call returns kError.
  if (!is_valid_) {
    LOG(ERROR) << "invalid note reader";
    return Result::kError;
  }

  for (;;) {
    // Move to the next note segment once this one is used up. Segments of
    // size 0 are passed over; the table was bounded when it was read.
    while (current_address_ >= segment_end_address_) {
      VMAddress segment_address;
      VMSize segment_size;
      // Running out of segments returns kNoMoreNotes without invalidating the reader, so later
      // calls give the same answer.
      if (!phdr_table_->GetNoteSegment(
              &phdr_index_, &segment_address, &segment_size)) {
        return Result::kNoMoreNotes;
      }
      // Table addresses are link-time; adding the bias gives the address in the process.
      segment_address += elf_reader_->GetLoadBias();

      // Each segment gets its own range narrowed from the image's, so note reads cannot run past
      // the segment. A segment outside the image makes RestrictRange() fail and invalidates the
      // reader.
      segment_range_ = std::make_unique<ProcessMemoryRange>();
      if (!segment_range_->Initialize(*range_) ||
          !segment_range_->RestrictRange(segment_address, segment_size)) {
        is_valid_ = false;
        return Result::kError;
      }
      current_address_ = segment_address;
      segment_end_address_ = segment_address + segment_size;
    }

    const Result result = ReadNote(name, type, desc, desc_address);
    // retry_ marks a note skipped for its size or by the filter. The loop goes on to the next
    // note, moving into later segments as needed.
    if (retry_) {
      continue;
    }
    // Apart from skipped notes, ReadNote() reports failure only as kError, and that failure
    // latches the reader invalid.
    if (result != Result::kSuccess) {
      is_valid_ = false;
    }
    return result;
  }
}

ElfImageReader::NoteReader::Result ElfImageReader::NoteReader::ReadNote(
    std::string* name,
    NoteType* type,
    std::string* desc,
    VMAddress* desc_address) {
  retry_ = false;

  // Skipped notes count too, so a segment full of filtered-out notes still stops after
  // kMaxNotesExamined.
  if (++notes_examined_ > kMaxNotesExamined) {
    LOG(ERROR) << "too many notes";
    return Result::kError;
  }

  // Elf64_Nhdr serves both widths, since the static_assert above shows the two headers are the
  // same size.
  Elf64_Nhdr note_header;
  if (!segment_range_->Read(
          current_address_, sizeof(note_header), &note_header)) {
    return Result::kError;
  }
  // The header was read inside the segment, so this cannot wrap.
  current_address_ += sizeof(note_header);

  // Sizes are padded and added in 64 bits: two padded 32-bit values cannot
  // overflow there, and the sum is checked against the address space before
  // any address is formed from it.
  constexpr uint64_t kAlignment = 4;
  // Each size rounds up to a multiple of 4. For example, n_namesz 5 gives 8 and n_descsz 20 stays
  // 20, so note_size is 28.
  const uint64_t padded_name_size =
      (uint64_t{note_header.n_namesz} + kAlignment - 1) & ~(kAlignment - 1);
  const uint64_t padded_desc_size =
      (uint64_t{note_header.n_descsz} + kAlignment - 1) & ~(kAlignment - 1);
  const uint64_t note_size = padded_name_size + padded_desc_size;
  constexpr uint64_t kMaxAddress = std::numeric_limits<uint64_t>::max();
  // The first test keeps current_address_ + note_size from wrapping. The second leaves room to
  // round the end up to a multiple of 4 below.
  if (note_size > kMaxAddress - current_address_ ||
      current_address_ + note_size > kMaxAddress - (kAlignment - 1)) {
    LOG(ERROR) << "note size overflow";
    return Result::kError;
  }
  const VMAddress note_end = current_address_ + note_size;
  // The end is aligned up, then clamped to the segment end. With current 0x1010, note_size 0x1c
  // and segment end 0x1020, the note would end at 0x102c. The next address becomes 0x1020, so the
  // segment counts as used up.
  const VMAddress next_note_address =
      std::min((note_end + kAlignment - 1) & ~(kAlignment - 1),
               segment_end_address_);

  // An oversized note or a type mismatch is skipped, not treated as an error. The type is tested
  // before the name is read.
  if (note_size > max_note_size_ ||
      (use_filter_ && note_header.n_type != type_filter_)) {
    current_address_ = next_note_address;
    retry_ = true;
    return Result::kNoMoreNotes;
  }

  // Both sizes are now at most max_note_size_.
  std::string local_name(note_header.n_namesz, '\0');
  // A zero n_namesz leaves the name empty with no terminator check. Otherwise the name must end in
  // NUL within n_namesz bytes, and that NUL is dropped: GNU plus NUL with n_namesz 4 gives GNU.
  if (note_header.n_namesz > 0) {
    if (!segment_range_->Read(
            current_address_, local_name.size(), local_name.data())) {
      return Result::kError;
    }
    if (local_name.back() != '\0') {
      LOG(ERROR) << "unterminated note name";
      return Result::kError;
    }
    local_name.pop_back();
  }

  // The filter is compared with the name after its NUL is removed.
  if (use_filter_ && local_name != name_filter_) {
    current_address_ = next_note_address;
    retry_ = true;
    return Result::kNoMoreNotes;
  }

  // Skipping the padded name reaches the descriptor.
  current_address_ += padded_name_size;
  std::string local_desc(note_header.n_descsz, '\0');
  // The read is confined to the segment's range, so a descriptor that claims to run past the
  // segment fails with kError.
  if (note_header.n_descsz > 0 &&
      !segment_range_->Read(
          current_address_, local_desc.size(), local_desc.data())) {
    return Result::kError;
  }

  *desc_address = current_address_;
  // name and type may be null; desc and desc_address are written on every success.
  if (name) {
    name->swap(local_name);
  }
  if (type) {
    *type = note_header.n_type;
  }
  desc->swap(local_desc);
  current_address_ = next_note_address;
  return Result::kSuccess;
}

ElfImageReader::ElfImageReader()
    : header_64_(),
      ehdr_address_(0),
      load_bias_(0),
      memory_(),
      program_headers_(),
      dynamic_array_(),
      dynamic_array_initialized_(DynamicArrayState::kNotYet),
      initialized_(false) {}

ElfImageReader::~ElfImageReader() = default;

// The steps must run in this order: check and read the header, read and verify the program
// headers, derive the load bias, then narrow memory_ to the loaded image. Call this once per
// reader.
bool ElfImageReader::Initialize(const ProcessMemoryRange& memory,
                                VMAddress address,
                                bool verbose) {
  DCHECK(!initialized_);
  if (!memory_.Initialize(memory)) {
    return false;
  }
  ehdr_address_ = address;

  uint8_t ident[EI_NIDENT];
  // Only the identification bytes are read first, because their class decides whether a 32- or
  // 64-bit header follows.
  if (!memory_.Read(ehdr_address_, sizeof(ident), ident)) {
    return false;
  }
  if (memcmp(ident, ELFMAG, SELFMAG) != 0) {
    LOG_IF(ERROR, verbose) << "Incorrect ELF magic number";
    return false;
  }
  const bool is_64_bit = memory_.Is64Bit();
  // The class must match the width of |memory|; a 32-bit image in a 64-bit range is rejected.
  if (ident[EI_CLASS] != (is_64_bit ? ELFCLASS64 : ELFCLASS32)) {
    LOG_IF(ERROR, verbose) << "unexpected bitness";
    return false;
  }
  if (ident[EI_DATA] != ELFDATA2LSB) {
    LOG_IF(ERROR, verbose) << "unexpected encoding";
    return false;
  }
  if (ident[EI_VERSION] != EV_CURRENT) {
    LOG_IF(ERROR, verbose) << "unexpected version";
    return false;
  }

  const size_t header_size =
      is_64_bit ? sizeof(header_64_) : sizeof(header_32_);
  if (!memory_.Read(ehdr_address_, header_size, &header_64_)) {
    return false;
  }

// Picks the field from the header of the image's width; the macro is undefined again after these
// checks.
#define HEADER_FIELD(field) (is_64_bit ? header_64_.field : header_32_.field)
  const uint16_t type = HEADER_FIELD(e_type);
  if (type != ET_EXEC && type != ET_DYN) {
    LOG_IF(ERROR, verbose) << "unexpected image type";
    return false;
  }
  if (HEADER_FIELD(e_version) != EV_CURRENT) {
    LOG_IF(ERROR, verbose) << "unexpected version";
    return false;
  }
  // e_ehsize must equal the size of the struct that was read: 52 bytes for Elf32_Ehdr, 64 for
  // Elf64_Ehdr.
  if (HEADER_FIELD(e_ehsize) != header_size) {
    LOG_IF(ERROR, verbose) << "unexpected header size";
    return false;
  }
#undef HEADER_FIELD

  // Program headers are read while memory_ still spans the whole range given, since the image
  // bounds are derived from them.
  if (!InitializeProgramHeaders(verbose)) {
    return false;
  }

  VMAddress preferred_ehdr_address;
  if (!program_headers_->GetPreferredElfHeaderAddress(&preferred_ehdr_address,
                                                      verbose)) {
    return false;
  }
  // The bias is the difference between where the header was found and where it was linked. A
  // shared object linked at 0 and found at 0x7f1234560000 gets that bias; an executable loaded
  // where it was linked gets 0.
  load_bias_ = static_cast<VMOffset>(ehdr_address_ - preferred_ehdr_address);

  VMAddress base_address;
  VMSize loaded_size;
  if (!program_headers_->GetPreferredLoadedMemoryRange(
          &base_address, &loaded_size, verbose)) {
    return false;
  }
  base_address += load_bias_;
  // From here on, every read through memory_ is confined to the loaded span. This covers the
  // dynamic array, its strings and the notes.
  if (!memory_.RestrictRange(base_address, loaded_size)) {
    return false;
  }

  // The header and program headers were read before the narrowing, so they are checked again
  // against the image's span.
  if (!RangeInside(memory_, ehdr_address_, header_size)) {
    LOG_IF(ERROR, verbose) << "ehdr out of range";
    return false;
  }
  if (!RangeInside(memory_,
                   GetProgramHeaderTableAddress(),
                   program_headers_->Size())) {
    LOG_IF(ERROR, verbose) << "phdrs out of range";
    return false;
  }

  initialized_ = true;
  return true;
}

// e_phentsize must equal the header size for the width, 32 or 56 bytes. e_phnum is capped by
// kMaxProgramHeaders before anything is allocated.
bool ElfImageReader::InitializeProgramHeaders(bool verbose) {
  const bool is_64_bit = memory_.Is64Bit();
  const size_t phdr_size = is_64_bit ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  const size_t entry_size =
      is_64_bit ? header_64_.e_phentsize : header_32_.e_phentsize;
  if (entry_size != phdr_size) {
    LOG_IF(ERROR, verbose) << "unexpected phdr size";
    return false;
  }
  const size_t count = is_64_bit ? header_64_.e_phnum : header_32_.e_phnum;
  if (count > kMaxProgramHeaders) {
    LOG_IF(ERROR, verbose) << "too many program headers";
    return false;
  }

  const VMAddress table_address = GetProgramHeaderTableAddress();
  if (is_64_bit) {
    // The table is stored only after it reads and verifies, so a failure leaves program_headers_
    // as it was.
    auto table = std::make_unique<ProgramHeaderTableSpecific<Elf64_Phdr>>();
    if (!table->Initialize(memory_, table_address, count, verbose)) {
      return false;
    }
    program_headers_ = std::move(table);
  } else {
    auto table = std::make_unique<ProgramHeaderTableSpecific<Elf32_Phdr>>();
    if (!table->Initialize(memory_, table_address, count, verbose)) {
      return false;
    }
    program_headers_ = std::move(table);
  }
  return true;
}

uint16_t ElfImageReader::FileType() const {
  DCHECK(initialized_);
  return memory_.Is64Bit() ? header_64_.e_type : header_32_.e_type;
}

VMAddress ElfImageReader::GetProgramHeaderTableAddress() const {
  // Wraps only for a corrupt e_phoff; every read of the result is checked.
  return ehdr_address_ +
         (memory_.Is64Bit() ? header_64_.e_phoff : header_32_.e_phoff);
}

// This uses the same segment lookup as InitializeDynamicArray() but does not read the array.
bool ElfImageReader::GetDynamicArrayAddress(VMAddress* address) const {
  DCHECK(initialized_);
  VMAddress dynamic_address;
  VMSize dynamic_size;
  if (!program_headers_->GetDynamicSegment(&dynamic_address, &dynamic_size)) {
    return false;
  }
  *address = dynamic_address + load_bias_;
  return true;
}

// Loads the dynamic array once and remembers the outcome. The state is set to kInvalid before the
// attempt, so a failure is remembered and not retried; only full success reaches kValid.
bool ElfImageReader::InitializeDynamicArray() const {
  DCHECK(initialized_);
  switch (dynamic_array_initialized_) {
    case DynamicArrayState::kValid:
      return true;
    case DynamicArrayState::kInvalid:
      return false;
    case DynamicArrayState::kNotYet:
      break;
  }
  dynamic_array_initialized_ = DynamicArrayState::kInvalid;

  VMAddress dynamic_address;
  VMSize dynamic_size;
  if (!program_headers_->GetDynamicSegment(&dynamic_address, &dynamic_size)) {
    return false;
  }
  dynamic_address += load_bias_;

  auto dynamic_array = std::make_unique<ElfDynamicArrayReader>();
  // memory_ is narrowed to the loaded image, so an array that extends past the image fails here.
  if (!dynamic_array->Initialize(memory_, dynamic_address, dynamic_size)) {
    return false;
  }
  dynamic_array_ = std::move(dynamic_array);
  dynamic_array_initialized_ = DynamicArrayState::kValid;
  return true;
}

bool ElfImageReader::GetDebugAddress(VMAddress* address) const {
  if (!InitializeDynamicArray()) {
    return false;
  }
  // The loader stores an absolute address here.
  return dynamic_array_->GetValue(DT_DEBUG, true, address);
}

// DT_SONAME holds an offset into the dynamic string table, not an address.
bool ElfImageReader::SoName(std::string* name) const {
  if (!InitializeDynamicArray()) {
    return false;
  }
  VMSize offset;
  if (!dynamic_array_->GetValue(DT_SONAME, true, &offset)) {
    return false;
  }
  return ReadDynamicStringTableAtOffset(offset, name);
}

bool ElfImageReader::ReadDynamicStringTableAtOffset(VMSize offset,
                                                    std::string* string) const {
  if (!InitializeDynamicArray()) {
    return false;
  }

  VMAddress string_table_address;
  VMSize string_table_size;
  if (!dynamic_array_->GetValue(DT_STRTAB, true, &string_table_address) ||
      !dynamic_array_->GetValue(DT_STRSZ, true, &string_table_size)) {
    LOG(ERROR) << "missing string table info";
    return false;
  }
  // The offset must fall inside DT_STRSZ. An offset equal to the size is rejected, since it leaves
  // no byte for the terminator.
  if (offset >= string_table_size) {
    LOG(ERROR) << "bad offset";
    return false;
  }

  // The loader relocates DT_STRTAB, but some loaders leave it as linked. An
  // address below both the image's base and its size can only be
  // link-relative.
  if (string_table_address < Address() && string_table_address < Size()) {
    // For example, DT_STRTAB 0x3a0 in an image at 0x7f0000000000 of size 0x5000 is below both, so
    // the bias is added. A value at or above Address() is used as it stands.
    string_table_address += load_bias_;
  }

  // This keeps string_table_address + offset from wrapping.
  if (offset > std::numeric_limits<VMAddress>::max() - string_table_address) {
    LOG(ERROR) << "bad offset";
    return false;
  }
  // The string may use at most the rest of the table or kMaxDynamicStringLength bytes, whichever
  // is less. DT_STRSZ 0x200 with offset 0x1f0 allows 0x10 bytes, and the NUL must fall within
  // them.
  const VMSize max_size =
      std::min(string_table_size - offset, kMaxDynamicStringLength);
  if (!memory_.ReadCStringSizeLimited(
          string_table_address + offset, max_size, string)) {
    LOG(ERROR) << "missing nul-terminator";
    return false;
  }
  return true;
}

// The returned reader yields every note. It points at this reader's memory_ and program headers,
// so it must not outlive this ElfImageReader.
std::unique_ptr<ElfImageReader::NoteReader> ElfImageReader::Notes(
    size_t max_note_size) const {
  DCHECK(initialized_);
  return std::unique_ptr<NoteReader>(new NoteReader(this,
                                                    &memory_,
                                                    program_headers_.get(),
                                                    max_note_size,
                                                    std::string(),
                                                    0,
                                                    false));
}

// The returned reader yields only notes whose name, without its NUL, equals |name| and whose type
// equals |type|. Other notes are skipped without logging.
std::unique_ptr<ElfImageReader::NoteReader>
ElfImageReader::NotesWithNameAndType(const std::string& name,
                                     NoteReader::NoteType type,
                                     size_t max_note_size) const {
  DCHECK(initialized_);
  return std::unique_ptr<NoteReader>(new NoteReader(this,
                                                    &memory_,
                                                    program_headers_.get(),
                                                    max_note_size,
                                                    name,
                                                    type,
                                                    true));
}

}  // namespace wrenfold
