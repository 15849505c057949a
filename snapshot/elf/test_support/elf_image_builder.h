// Copyright 2026 The Wrenfold Authors
//
// Builds ELF images as they would lie in a process's memory, in either
// width, for tests of readers of loaded images. 32-bit x86 programs cannot
// run on the test machines, and hostile images cannot be made by a linker,
// so such images are built here and served through FakeProcessMemory.

#ifndef WRENFOLD_SNAPSHOT_ELF_TEST_SUPPORT_ELF_IMAGE_BUILDER_H_
#define WRENFOLD_SNAPSHOT_ELF_TEST_SUPPORT_ELF_IMAGE_BUILDER_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wrenfold {
namespace test {

// Lays out an image as [ELF header][program header slots][appended data].
// Build() fills in the header and the program headers; unless disabled, the
// first program header is a PT_LOAD at file offset 0 covering the whole
// image. Every field the reader validates can be overridden.
class ElfImageBuilder {
 public:
  // Room reserved for program headers; Build() fails a check beyond it.
  static constexpr size_t kProgramHeaderSlots = 16;

  // ELF header fields to override; unset ones get valid values.
  struct HeaderOverrides {
    std::optional<uint8_t> ident_class;
    std::optional<uint8_t> ident_data;
    std::optional<uint8_t> ident_version;
    std::optional<uint16_t> type;
    std::optional<uint32_t> version;
    std::optional<uint16_t> ehsize;
    std::optional<uint16_t> phentsize;
    std::optional<uint16_t> phnum;
    std::optional<uint64_t> phoff;
  };

  // |link_base| is the address the image is linked for (0 for a
  // position-independent image).
  ElfImageBuilder(bool is_64_bit, uint64_t link_base);
  ElfImageBuilder(const ElfImageBuilder&) = delete;
  ElfImageBuilder& operator=(const ElfImageBuilder&) = delete;
  ~ElfImageBuilder();

  bool is_64_bit() const { return is_64_bit_; }
  uint64_t link_base() const { return link_base_; }

  // Appends |bytes| at the next multiple of |alignment|; returns the offset.
  uint64_t AppendData(const std::string& bytes, size_t alignment = 8);

  // Appends |bytes| and describes them with a program header of |type| at
  // link address link_base + offset. |memsz| defaults to the size of
  // |bytes|. Returns the offset.
  uint64_t AppendSegment(uint32_t type,
                         const std::string& bytes,
                         std::optional<uint64_t> memsz = std::nullopt);

  // Adds a program header exactly as given (link-time addresses).
  void AddProgramHeader(uint32_t type,
                        uint64_t offset,
                        uint64_t vaddr,
                        uint64_t memsz);

  // Whether Build() puts the covering PT_LOAD first (the default).
  void set_cover_with_load(bool cover) { cover_with_load_ = cover; }

  HeaderOverrides& header() { return header_; }

  // A dynamic array of (tag, value) pairs in the image's width. No DT_NULL
  // is added.
  std::string DynamicArray(
      const std::vector<std::pair<uint64_t, uint64_t>>& entries) const;

  // A well-formed note: |name| gets its NUL, and both parts are padded to 4.
  static std::string Note(const std::string& name,
                          uint32_t type,
                          const std::string& desc);

  // A note header with the given sizes followed by |payload| as it is.
  static std::string RawNote(uint32_t namesz,
                             uint32_t descsz,
                             uint32_t type,
                             const std::string& payload);

  // The image bytes.
  std::string Build() const;

 private:
  struct ProgramHeader {
    uint32_t type;
    uint64_t offset;
    uint64_t vaddr;
    uint64_t memsz;
  };

  template <typename Traits>
  std::string BuildWithTraits() const;

  std::vector<ProgramHeader> program_headers_;
  std::string data_;  // everything after the program header slots
  HeaderOverrides header_;
  uint64_t link_base_;
  bool is_64_bit_;
  bool cover_with_load_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_ELF_TEST_SUPPORT_ELF_IMAGE_BUILDER_H_
