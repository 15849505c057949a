// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_ELF_ELF_IMAGE_READER_H_
#define WRENFOLD_SNAPSHOT_ELF_ELF_IMAGE_READER_H_

#include <elf.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "snapshot/elf/elf_dynamic_array_reader.h"
#include "protocol/address_types.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

// A signed distance between two addresses of a traced process.
using VMOffset = int64_t;

// Parses an ELF image as it lies loaded in a traced process's memory: its
// header, program headers, load bias and loaded extent, dynamic array,
// dynamic string table and notes. The image's width is that of the memory
// range it is given; only little-endian images are accepted.
//
// The image is outside input. Once its loaded extent is known every read is
// confined to it, and every count read from it is bounded (kMaxProgramHeaders,
// ElfDynamicArrayReader::kMaxEntries, kMaxDynamicStringLength,
// NoteReader::kMaxNoteSizeLimit and NoteReader::kMaxNotesExamined).
class ElfImageReader {
 private:
  class ProgramHeaderTable;

 public:
  // An e_phnum above this is taken as corrupt. Real images have about a
  // dozen program headers.
  static constexpr size_t kMaxProgramHeaders = 1024;

  // The longest string read from the dynamic string table, terminator
  // included; a longer one is treated as unterminated.
  static constexpr VMSize kMaxDynamicStringLength = 4096;

  // Reads the notes of an image one by one. It borrows the image reader's
  // range and program header table and must not outlive the image reader.
  class NoteReader {
   public:
    // The largest note NextNote() returns, whatever the caller allows.
    static constexpr size_t kMaxNoteSizeLimit = 16384;

    // Notes examined (returned or skipped) by one reader before it gives up,
    // so that a huge note segment full of tiny notes cannot stall it.
    static constexpr size_t kMaxNotesExamined = 4096;

    // The result of NextNote().
    enum class Result {
      kError = 0,        // logged; the reader is now invalid
      kSuccess = 1,      // a note was returned
      kNoMoreNotes = 2,  // every note segment is used up
    };

    using NoteType = uint32_t;

    NoteReader(const NoteReader&) = delete;
    NoteReader& operator=(const NoteReader&) = delete;
    ~NoteReader();

    // Returns the next note that passes the filters and whose padded name
    // and description sizes together do not exceed the maximum note size.
    // |name| and |type| may be null. |desc_address| receives the process
    // address of the description.
    Result NextNote(std::string* name,
                    NoteType* type,
                    std::string* desc,
                    VMAddress* desc_address);

   private:
    friend class ElfImageReader;

    // |max_note_size| is clamped to kMaxNoteSizeLimit.
    NoteReader(const ElfImageReader* elf_reader,
               const ProcessMemoryRange* range,
               const ProgramHeaderTable* phdr_table,
               size_t max_note_size,
               const std::string& name_filter,
               NoteType type_filter,
               bool use_filter);

    // Reads the note at current_address_. kNoMoreNotes here means the note
    // was skipped (by a filter or its size) and the search should go on.
    Result ReadNote(std::string* name,
                    NoteType* type,
                    std::string* desc,
                    VMAddress* desc_address);

    VMAddress current_address_;
    VMAddress segment_end_address_;
    const ElfImageReader* elf_reader_;  // weak
    const ProcessMemoryRange* range_;   // weak
    const ProgramHeaderTable* phdr_table_;  // weak
    std::unique_ptr<ProcessMemoryRange> segment_range_;
    size_t phdr_index_;
    size_t max_note_size_;
    size_t notes_examined_;
    std::string name_filter_;
    NoteType type_filter_;
    bool use_filter_;
    bool is_valid_;
    bool retry_;
  };

  ElfImageReader();
  ElfImageReader(const ElfImageReader&) = delete;
  ElfImageReader& operator=(const ElfImageReader&) = delete;
  ~ElfImageReader();

  // Parses the image whose ELF header lies at |address| in |memory|, whose
  // width must match the image's class. |verbose| enables messages about
  // headers that do not describe a usable image (failed reads log anyway).
  bool Initialize(const ProcessMemoryRange& memory,
                  VMAddress address,
                  bool verbose = true);

  // The base and size of the image's loaded extent.
  VMAddress Address() const { return memory_.Base(); }
  VMSize Size() const { return memory_.Size(); }

  // e_type of the ELF header.
  uint16_t FileType() const;

  // The loaded address minus the address the image was linked for.
  VMOffset GetLoadBias() const { return load_bias_; }

  // Where the program header table lies in the process.
  VMAddress GetProgramHeaderTableAddress() const;

  // The process address of the dynamic array (the first PT_DYNAMIC).
  bool GetDynamicArrayAddress(VMAddress* address) const;

  // The DT_DEBUG value, as an absolute address.
  bool GetDebugAddress(VMAddress* address) const;

  // The DT_SONAME string.
  bool SoName(std::string* name) const;

  // Reads the NUL-terminated string at |offset| in the dynamic string table.
  // The string's terminator must lie within the table and within
  // kMaxDynamicStringLength bytes.
  bool ReadDynamicStringTableAtOffset(VMSize offset, std::string* string) const;

  // A reader of all notes, or only of those with the given name and type.
  std::unique_ptr<NoteReader> Notes(size_t max_note_size) const;
  std::unique_ptr<NoteReader> NotesWithNameAndType(const std::string& name,
                                                   NoteReader::NoteType type,
                                                   size_t max_note_size) const;

  // The range restricted to the image, for readers of structures inside it.
  const ProcessMemoryRange* Memory() const { return &memory_; }

 private:
  template <typename PhdrType>
  class ProgramHeaderTableSpecific;

  // Reads the dynamic array on first need; one attempt only.
  bool InitializeDynamicArray() const;

  // Reads the program header table after the ELF header was validated.
  bool InitializeProgramHeaders(bool verbose);

  union {
    Elf32_Ehdr header_32_;
    Elf64_Ehdr header_64_;
  };
  VMAddress ehdr_address_;
  VMOffset load_bias_;
  ProcessMemoryRange memory_;
  std::unique_ptr<ProgramHeaderTable> program_headers_;

  // The dynamic array is built lazily by const accessors, once: a failed
  // attempt leaves kInvalid and is not repeated.
  enum class DynamicArrayState { kNotYet, kValid, kInvalid };
  mutable std::unique_ptr<ElfDynamicArrayReader> dynamic_array_;
  mutable DynamicArrayState dynamic_array_initialized_;
  bool initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_ELF_ELF_IMAGE_READER_H_
