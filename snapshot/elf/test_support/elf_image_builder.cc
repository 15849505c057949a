// Copyright 2026 The Wrenfold Authors

#include "snapshot/elf/test_support/elf_image_builder.h"

#include <elf.h>
#include <string.h>

#include "base/logging.h"

namespace wrenfold {
namespace test {

namespace {

// The records of one ELF width.
struct Traits32 {
  using Ehdr = Elf32_Ehdr;
  using Phdr = Elf32_Phdr;
  using Dyn = Elf32_Dyn;
  // Used as the default for EI_CLASS, unless header_ overrides it.
  static constexpr uint8_t kClass = ELFCLASS32;
};

struct Traits64 {
  using Ehdr = Elf64_Ehdr;
  using Phdr = Elf64_Phdr;
  using Dyn = Elf64_Dyn;
  static constexpr uint8_t kClass = ELFCLASS64;
};

// Data begins after the ELF header and a fixed number of program header slots. This lets
// AppendData return final offsets before the header count is known.
size_t DataOffset(bool is_64_bit) {
  return is_64_bit ? sizeof(Elf64_Ehdr) +
                         ElfImageBuilder::kProgramHeaderSlots *
                             sizeof(Elf64_Phdr)
                   : sizeof(Elf32_Ehdr) +
                         ElfImageBuilder::kProgramHeaderSlots *
                             sizeof(Elf32_Phdr);
}

// Rounds the length up to a multiple of 4 with NULs; for example, 9 bytes become 12.
std::string PadTo4(std::string bytes) {
  bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0');
  return bytes;
}

template <typename T>
std::string BytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

}  // namespace

// cover_with_load_ starts as true, so a built image begins with a PT_LOAD over all of its bytes
// unless it is turned off.
ElfImageBuilder::ElfImageBuilder(bool is_64_bit, uint64_t link_base)
    : program_headers_(),
      data_(),
      header_(),
      link_base_(link_base),
      is_64_bit_(is_64_bit),
      cover_with_load_(true) {}

ElfImageBuilder::~ElfImageBuilder() = default;

uint64_t ElfImageBuilder::AppendData(const std::string& bytes,
                                     size_t alignment) {
  const size_t base = DataOffset(is_64_bit_);
  size_t offset = base + data_.size();
  // Rounds the offset up to the alignment, which must be at least 1. For example, an offset of
  // 0x105 with alignment 8 becomes 0x108, and the gap is filled with NULs.
  offset = (offset + alignment - 1) / alignment * alignment;
  data_.resize(offset - base, '\0');
  data_.append(bytes);
  // The offset is measured from the start of the whole image, not from the start of data_.
  return offset;
}

uint64_t ElfImageBuilder::AppendSegment(uint32_t type,
                                        const std::string& bytes,
                                        std::optional<uint64_t> memsz) {
  // With memsz given, the header's size can differ from the number of bytes appended. Build()
  // writes the same value to p_filesz and p_memsz.
  const uint64_t offset = AppendData(bytes);
  AddProgramHeader(
      type, offset, link_base_ + offset, memsz.value_or(bytes.size()));
  return offset;
}

void ElfImageBuilder::AddProgramHeader(uint32_t type,
                                       uint64_t offset,
                                       uint64_t vaddr,
                                       uint64_t memsz) {
  program_headers_.push_back({type, offset, vaddr, memsz});
}

std::string ElfImageBuilder::DynamicArray(
    const std::vector<std::pair<uint64_t, uint64_t>>& entries) const {
  std::string bytes;
  for (const auto& [tag, value] : entries) {
    // In 32-bit images each tag and value is cut to 32 bits.
    if (is_64_bit_) {
      Elf64_Dyn dyn = {};
      dyn.d_tag = static_cast<Elf64_Sxword>(tag);
      dyn.d_un.d_val = value;
      bytes += BytesOf(dyn);
    } else {
      Elf32_Dyn dyn = {};
      dyn.d_tag = static_cast<Elf32_Sword>(tag);
      dyn.d_un.d_val = static_cast<Elf32_Word>(value);
      bytes += BytesOf(dyn);
    }
  }
  return bytes;
}

// static
std::string ElfImageBuilder::Note(const std::string& name,
                                  uint32_t type,
                                  const std::string& desc) {
  const std::string name_with_nul = name + '\0';
  // namesz counts the NUL but not the padding, and descsz is the unpadded length. For example,
  // "GNU" with an 8-byte desc gives namesz 4 and a 24-byte note.
  return RawNote(static_cast<uint32_t>(name_with_nul.size()),
                 static_cast<uint32_t>(desc.size()),
                 type,
                 PadTo4(name_with_nul) + PadTo4(desc));
}

// static
std::string ElfImageBuilder::RawNote(uint32_t namesz,
                                     uint32_t descsz,
                                     uint32_t type,
                                     const std::string& payload) {
  // Elf32_Nhdr serves both widths, because ELF note headers have the same three 32-bit words in
  // both classes.
  Elf32_Nhdr header = {namesz, descsz, type};
  return BytesOf(header) + payload;
}

std::string ElfImageBuilder::Build() const {
  return is_64_bit_ ? BuildWithTraits<Traits64>()
                    : BuildWithTraits<Traits32>();
}

template <typename Traits>
std::string ElfImageBuilder::BuildWithTraits() const {
  using Ehdr = typename Traits::Ehdr;
  using Phdr = typename Traits::Phdr;

  const size_t data_offset = DataOffset(is_64_bit_);
  // Zeros fill the header and slot area; the ELF header and program headers are copied over them
  // below.
  std::string image(data_offset, '\0');
  image += data_;

  std::vector<ProgramHeader> headers;
  if (cover_with_load_) {
    // The covering PT_LOAD starts at offset 0 and link_base_ and spans the whole image, so every
    // appended segment falls inside a loaded range.
    headers.push_back({PT_LOAD, 0, link_base_, image.size()});
  }
  headers.insert(headers.end(), program_headers_.begin(), program_headers_.end());
  // More headers than slots would run into the data, whose offsets were fixed on the basis of the
  // slot count.
  CHECK_LE(headers.size(), kProgramHeaderSlots);

  Ehdr ehdr = {};
  memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
  // Each header_ field left unset takes the matching value for a well-formed image. A field that
  // is set is written exactly as given.
  ehdr.e_ident[EI_CLASS] = header_.ident_class.value_or(Traits::kClass);
  ehdr.e_ident[EI_DATA] = header_.ident_data.value_or(ELFDATA2LSB);
  ehdr.e_ident[EI_VERSION] = header_.ident_version.value_or(EV_CURRENT);
  ehdr.e_type = header_.type.value_or(ET_DYN);
  ehdr.e_machine = is_64_bit_ ? EM_X86_64 : EM_386;
  ehdr.e_version = header_.version.value_or(EV_CURRENT);
  ehdr.e_phoff = static_cast<decltype(ehdr.e_phoff)>(
      header_.phoff.value_or(sizeof(Ehdr)));
  ehdr.e_ehsize = header_.ehsize.value_or(sizeof(Ehdr));
  ehdr.e_phentsize = header_.phentsize.value_or(sizeof(Phdr));
  // By default the count is that of the headers written, including the covering PT_LOAD.
  ehdr.e_phnum = header_.phnum.value_or(static_cast<uint16_t>(headers.size()));
  memcpy(&image[0], &ehdr, sizeof(ehdr));

  for (size_t index = 0; index < headers.size(); ++index) {
    const ProgramHeader& header = headers[index];
    Phdr phdr = {};
    phdr.p_type = header.type;
    phdr.p_offset = static_cast<decltype(phdr.p_offset)>(header.offset);
    phdr.p_vaddr = static_cast<decltype(phdr.p_vaddr)>(header.vaddr);
    phdr.p_paddr = phdr.p_vaddr;
    phdr.p_filesz = static_cast<decltype(phdr.p_filesz)>(header.memsz);
    phdr.p_memsz = static_cast<decltype(phdr.p_memsz)>(header.memsz);
    phdr.p_flags = PF_R;
    // PT_LOAD headers are aligned to 0x1000 and all other headers to 4.
    phdr.p_align = header.type == PT_LOAD ? 0x1000 : 4;
    memcpy(&image[sizeof(Ehdr) + index * sizeof(Phdr)], &phdr, sizeof(phdr));
  }
  return image;
}

}  // namespace test
}  // namespace wrenfold
