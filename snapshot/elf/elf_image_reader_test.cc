// Copyright 2026 The Wrenfold Authors

#include "snapshot/elf/elf_image_reader.h"

#include <elf.h>
#include <string.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/elf/test_support/elf_image_builder.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using test::ElfImageBuilder;
using test::FakeProcessMemory;
using test::LogCapture;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Result = ElfImageReader::NoteReader::Result;

// Images are built in memory and served by FakeProcessMemory: 32-bit x86
// programs cannot run on the test machines, and no linker makes the corrupt
// images below. The real 64-bit path is tested against a live child in
// elf_image_reader_live_test.cc. Every test runs in both widths.
class ElfImageReaderTest : public testing::TestWithParam<bool> {
 protected:
  bool Is64Bit() const { return GetParam(); }

  // The largest address of the image's width.
  uint64_t MaxAddress() const {
    return Is64Bit() ? std::numeric_limits<uint64_t>::max()
                     : std::numeric_limits<uint32_t>::max();
  }

  // Places |image| at |address| in a fresh memory and initializes |reader|
  // on it. Whatever the reader logs is left in log_.
  bool Load(const std::string& image,
            VMAddress address,
            ElfImageReader* reader,
            bool verbose = true) {
    memory_ = std::make_unique<FakeProcessMemory>();
    memory_->AddSegment(address, image);
    EXPECT_TRUE(range_.Initialize(memory_.get(), Is64Bit()));
    LogCapture capture;
    const bool result = reader->Initialize(range_, address, verbose);
    log_ = capture.Messages();
    return result;
  }

  // The lines of log_, for failure messages.
  std::string LogText() const { return testing::PrintToString(log_); }

  std::unique_ptr<FakeProcessMemory> memory_;
  ProcessMemoryRange range_;
  std::vector<std::string> log_;
};

INSTANTIATE_TEST_SUITE_P(Widths,
                         ElfImageReaderTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Elf64" : "Elf32";
                         });

TEST_P(ElfImageReaderTest, LoadBiasAndExtent) {
  const struct {
    const char* what;
    uint16_t type;
    uint64_t link_base;
    uint64_t load_address;
  } kCases[] = {
      {"position-independent, linked at 0", ET_DYN, 0, 0x40000},
      {"executable at its link address", ET_EXEC, 0x8048000, 0x8048000},
      {"loaded below its link address", ET_DYN, 0x8048000, 0x10000},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);

    ElfImageBuilder builder(Is64Bit(), test.link_base);
    builder.header().type = test.type;
    builder.AppendData(std::string(100, 'x'));
    const std::string image = builder.Build();

    ElfImageReader reader;
    ASSERT_TRUE(Load(image, test.load_address, &reader)) << LogText();
    EXPECT_EQ(reader.GetLoadBias(),
              static_cast<VMOffset>(test.load_address - test.link_base));
    EXPECT_EQ(reader.Address(), test.load_address);
    EXPECT_EQ(reader.Size(), image.size());
    EXPECT_EQ(reader.FileType(), test.type);
    EXPECT_EQ(reader.GetProgramHeaderTableAddress(),
              test.load_address + (Is64Bit() ? 64 : 52));
    EXPECT_EQ(reader.Memory()->Base(), test.load_address);
    EXPECT_EQ(reader.Memory()->Is64Bit(), Is64Bit());
  }
}

// The loaded extent runs from the first PT_LOAD's start to the last one's
// end, not from the ELF header or to the end of the bytes.
TEST_P(ElfImageReaderTest, ExtentFollowsLoadSegments) {
  ElfImageBuilder builder(Is64Bit(), 0);
  builder.set_cover_with_load(false);
  builder.AddProgramHeader(PT_LOAD, 0, 0, 0x400);
  builder.AddProgramHeader(PT_LOAD, 0x1000, 0x3000, 0x2000);
  ElfImageReader reader;
  ASSERT_TRUE(Load(builder.Build(), 0x100000, &reader)) << LogText();
  EXPECT_EQ(reader.Address(), 0x100000u);
  EXPECT_EQ(reader.Size(), 0x5000u);
}

TEST_P(ElfImageReaderTest, CorruptHeaders) {
  struct Case {
    const char* what;
    void (*corrupt)(ElfImageBuilder* builder, uint64_t max_address);
    const char* message;  // nullptr: a failed read logs its own message
  };
  const Case kCases[] = {
      {"bad magic", nullptr, "Incorrect ELF magic number"},
      {"other width",
       [](ElfImageBuilder* b, uint64_t) {
         b->header().ident_class = b->is_64_bit() ? ELFCLASS32 : ELFCLASS64;
       },
       "unexpected bitness"},
      {"big-endian",
       [](ElfImageBuilder* b, uint64_t) { b->header().ident_data = ELFDATA2MSB; },
       "unexpected encoding"},
      {"ident version",
       [](ElfImageBuilder* b, uint64_t) { b->header().ident_version = 2; },
       "unexpected version"},
      {"relocatable object",
       [](ElfImageBuilder* b, uint64_t) { b->header().type = ET_REL; },
       "unexpected image type"},
      {"core file",
       [](ElfImageBuilder* b, uint64_t) { b->header().type = ET_CORE; },
       "unexpected image type"},
      {"header version",
       [](ElfImageBuilder* b, uint64_t) { b->header().version = 0; },
       "unexpected version"},
      {"header size",
       [](ElfImageBuilder* b, uint64_t) { b->header().ehsize = 40; },
       "unexpected header size"},
      {"program header size",
       [](ElfImageBuilder* b, uint64_t) { b->header().phentsize = 40; },
       "unexpected phdr size"},
      {"huge e_phnum",
       [](ElfImageBuilder* b, uint64_t) { b->header().phnum = 0xffff; },
       "too many program headers"},
      {"e_phnum beyond the bytes",
       [](ElfImageBuilder* b, uint64_t) { b->header().phnum = 1000; },
       nullptr},
      {"e_phoff wraps",
       [](ElfImageBuilder* b, uint64_t max) { b->header().phoff = max - 8; },
       nullptr},
      {"no PT_LOAD maps offset 0",
       [](ElfImageBuilder* b, uint64_t) {
         b->set_cover_with_load(false);
         b->AddProgramHeader(PT_LOAD, 0x1000, 0x1000, 0x100);
       },
       "no preferred header address"},
      {"no PT_LOAD at all",
       [](ElfImageBuilder* b, uint64_t) { b->set_cover_with_load(false); },
       "no preferred header address"},
      {"equal load addresses",
       [](ElfImageBuilder* b, uint64_t) {
         b->AddProgramHeader(PT_LOAD, 0x1000, 0, 0x100);
       },
       "out of order load segments"},
      {"descending load addresses",
       [](ElfImageBuilder* b, uint64_t) {
         b->set_cover_with_load(false);
         b->AddProgramHeader(PT_LOAD, 0x2000, 0x2000, 0x100);
         b->AddProgramHeader(PT_LOAD, 0, 0, 0x100);
       },
       "out of order load segments"},
      {"load range wraps",
       [](ElfImageBuilder* b, uint64_t max) {
         b->AddProgramHeader(PT_LOAD, 0x1000, max - 0xfff, 0x2000);
       },
       "bad load range"},
      {"extent leaves the address space",
       [](ElfImageBuilder* b, uint64_t max) {
         b->AddProgramHeader(PT_LOAD, 0x1000, max - 0xfff, 0x800);
       },
       "invalid range"},
      {"ELF header outside the extent",
       [](ElfImageBuilder* b, uint64_t) {
         b->set_cover_with_load(false);
         b->AddProgramHeader(PT_LOAD, 0, 0, 8);
       },
       "ehdr out of range"},
      {"program headers outside the extent",
       [](ElfImageBuilder* b, uint64_t) {
         b->set_cover_with_load(false);
         b->AddProgramHeader(PT_LOAD, 0, 0, b->is_64_bit() ? 64 : 52);
       },
       "phdrs out of range"},
  };
  constexpr VMAddress kLoadAddress = 0x200000;
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);

    ElfImageBuilder builder(Is64Bit(), 0);
    if (test.corrupt) {
      test.corrupt(&builder, MaxAddress());
    }
    std::string image = builder.Build();
    if (!test.corrupt) {
      image[1] = 'e';  // the magic number
    }

    ElfImageReader reader;
    EXPECT_FALSE(Load(image, kLoadAddress, &reader));
    if (test.message) {
      EXPECT_THAT(log_, Contains(HasSubstr(test.message)));
    } else {
      EXPECT_THAT(log_, Not(IsEmpty()));
    }

    // Quiet initialization reports the same failure without the message.
    if (test.message && strcmp(test.message, "invalid range") != 0) {
      ElfImageReader quiet_reader;
      EXPECT_FALSE(Load(image, kLoadAddress, &quiet_reader, false));
      EXPECT_THAT(log_, Not(Contains(HasSubstr(test.message))));
    }
  }
}

TEST_P(ElfImageReaderTest, TruncatedImage) {
  ElfImageBuilder builder(Is64Bit(), 0);
  const std::string image = builder.Build();
  // Cut inside the identification, inside the header, and inside the
  // program headers.
  for (size_t size : {size_t{10}, size_t{30}, size_t{(Is64Bit() ? 64u : 52u) + 10}}) {
    SCOPED_TRACE(size);
    ElfImageReader reader;
    EXPECT_FALSE(Load(image.substr(0, size), 0x300000, &reader));
  }
}

// A string table with SONAME at 1 and another string at 13.
const char kStringTable[] = "\0libfoo.so.1\0other\0";

TEST_P(ElfImageReaderTest, DynamicArrayAndStrings) {
  for (bool link_relative_strtab : {false, true}) {
    SCOPED_TRACE(link_relative_strtab ? "link-relative DT_STRTAB"
                                      : "relocated DT_STRTAB");
    constexpr VMAddress kLoadAddress = 0x400000;

    ElfImageBuilder builder(Is64Bit(), 0);
    const uint64_t strtab_offset =
        builder.AppendData(std::string(kStringTable, sizeof(kStringTable)));
    const uint64_t strtab_address =
        link_relative_strtab ? strtab_offset : kLoadAddress + strtab_offset;
    std::vector<std::pair<uint64_t, uint64_t>> entries = {
        {DT_NEEDED, 13},
        {DT_SONAME, 1},
        {DT_STRTAB, strtab_address},
        {DT_STRSZ, sizeof(kStringTable)},
        {DT_DEBUG, 0x12345678},
    };
    // Any number of DT_NEEDED entries is accepted.
    for (int i = 0; i < 100; ++i) {
      entries.push_back({DT_NEEDED, 1});
    }
    entries.push_back({DT_NULL, 0});
    const uint64_t dynamic_offset =
        builder.AppendSegment(PT_DYNAMIC, builder.DynamicArray(entries));

    ElfImageReader reader;
    ASSERT_TRUE(Load(builder.Build(), kLoadAddress, &reader)) << LogText();

    VMAddress dynamic_address;
    ASSERT_TRUE(reader.GetDynamicArrayAddress(&dynamic_address));
    EXPECT_EQ(dynamic_address, kLoadAddress + dynamic_offset);

    std::string soname;
    ASSERT_TRUE(reader.SoName(&soname));
    EXPECT_EQ(soname, "libfoo.so.1");

    VMAddress debug_address;
    ASSERT_TRUE(reader.GetDebugAddress(&debug_address));
    EXPECT_EQ(debug_address, 0x12345678u);  // absolute: no load bias added

    std::string string;
    ASSERT_TRUE(reader.ReadDynamicStringTableAtOffset(13, &string));
    EXPECT_EQ(string, "other");
    ASSERT_TRUE(reader.ReadDynamicStringTableAtOffset(0, &string));
    EXPECT_EQ(string, "");

    LogCapture capture;
    EXPECT_FALSE(reader.ReadDynamicStringTableAtOffset(sizeof(kStringTable),
                                                       &string));
    log_ = capture.Messages();
    EXPECT_THAT(log_, Contains(HasSubstr("bad offset")));
  }
}

// DT_STRTAB is normally relocated. A value below both the image's base and
// its size can only be an offset from the link address and gets the load
// bias; any other value is taken as it is.
TEST_P(ElfImageReaderTest, StringTableAddressInterpretation) {
  const struct {
    const char* what;
    uint64_t link_base;
    bool relocated;  // DT_STRTAB holds the loaded address, not the linked one
    bool readable;
  } kCases[] = {
      {"relocated", 0x100000, true, true},
      {"offset from a link address of 0", 0, false, true},
      // Below the base but not below the size: used as is, which lies
      // outside the image, so the read is refused rather than guessed at.
      {"unrelocated link address", 0x100000, false, false},
  };
  constexpr VMAddress kLoadAddress = 0x500000;
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    ElfImageBuilder builder(Is64Bit(), test.link_base);
    const uint64_t strtab_offset = builder.AppendData(std::string("\0so\0", 4));
    const uint64_t strtab =
        (test.relocated ? kLoadAddress : test.link_base) + strtab_offset;
    builder.AppendSegment(
        PT_DYNAMIC,
        builder.DynamicArray(
            {{DT_STRTAB, strtab}, {DT_STRSZ, 4}, {DT_SONAME, 1}, {DT_NULL, 0}}));
    ElfImageReader reader;
    ASSERT_TRUE(Load(builder.Build(), kLoadAddress, &reader)) << LogText();
    std::string soname;
    LogCapture capture;
    EXPECT_EQ(reader.SoName(&soname), test.readable);
    log_ = capture.Messages();
    if (test.readable) {
      EXPECT_EQ(soname, "so");
    } else {
      EXPECT_THAT(log_, Contains(HasSubstr("read out of range")));
    }
  }
}

TEST_P(ElfImageReaderTest, DynamicStringsStayInsideTheTable) {
  constexpr VMAddress kLoadAddress = 0x400000;
  ElfImageBuilder builder(Is64Bit(), 0);
  // The table's last string has no terminator inside the table, though one
  // follows right after it.
  const uint64_t strtab_offset = builder.AppendData(std::string("\0abc\0", 5));
  builder.AppendSegment(
      PT_DYNAMIC,
      builder.DynamicArray({{DT_STRTAB, kLoadAddress + strtab_offset},
                            {DT_STRSZ, 4},
                            {DT_SONAME, 1},
                            {DT_NULL, 0}}));
  ElfImageReader reader;
  ASSERT_TRUE(Load(builder.Build(), kLoadAddress, &reader)) << LogText();

  std::string soname;
  LogCapture capture;
  EXPECT_FALSE(reader.SoName(&soname));
  log_ = capture.Messages();
  EXPECT_THAT(log_, Contains(HasSubstr("missing nul-terminator")));
}

TEST_P(ElfImageReaderTest, CorruptDynamicArrays) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    std::optional<uint64_t> memsz;  // the PT_DYNAMIC size, if not the bytes'
    const char* message;
  };
  std::vector<std::pair<uint64_t, uint64_t>> many_needed(
      ElfDynamicArrayReader::kMaxEntries + 10, {DT_NEEDED, 1});
  many_needed.push_back({DT_NULL, 0});
  const Case kCases[] = {
      {"no DT_NULL", {{DT_SONAME, 1}, {DT_DEBUG, 2}}, std::nullopt,
       "missing DT_NULL"},
      {"DT_NULL outside the segment",
       {{DT_SONAME, 1}, {DT_DEBUG, 2}, {DT_NULL, 0}},
       Is64Bit() ? 32u : 16u, "missing DT_NULL"},
      {"empty segment", {{DT_NULL, 0}}, 0u, "missing DT_NULL"},
      {"segment shorter than an entry", {{DT_NULL, 0}}, 7u, "missing DT_NULL"},
      {"more entries than the bound before DT_NULL", many_needed,
       std::nullopt, "missing DT_NULL"},
      {"segment size near the address space",
       {{DT_SONAME, 1}}, std::numeric_limits<uint64_t>::max() / 2,
       "read out of range"},
      {"two DT_SONAME",
       {{DT_SONAME, 1}, {DT_SONAME, 2}, {DT_NULL, 0}}, std::nullopt,
       "duplicate dynamic array entry"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);

    ElfImageBuilder builder(Is64Bit(), 0);
    builder.AppendSegment(
        PT_DYNAMIC, builder.DynamicArray(test.entries), test.memsz);
    ElfImageReader reader;
    ASSERT_TRUE(Load(builder.Build(), 0x500000, &reader)) << LogText();

    VMAddress debug_address;
    LogCapture capture;
    EXPECT_FALSE(reader.GetDebugAddress(&debug_address));
    log_ = capture.Messages();
    EXPECT_THAT(log_, Contains(HasSubstr(test.message)));
    EXPECT_LE(memory_->read_count(), ElfDynamicArrayReader::kMaxEntries + 10);

    // One attempt only: a failed dynamic array is not read again.
    const size_t reads = memory_->read_count();
    std::string soname;
    EXPECT_FALSE(reader.SoName(&soname));
    EXPECT_EQ(memory_->read_count(), reads);
  }
}

// Entries are read in chunks; a segment that claims more bytes than can be
// read still gives its entries up to DT_NULL, as one read per entry would.
TEST_P(ElfImageReaderTest, DynamicSegmentLongerThanTheReadableImage) {
  ElfImageBuilder builder(Is64Bit(), 0);
  const size_t entry_size = Is64Bit() ? 16 : 8;
  builder.AppendSegment(
      PT_DYNAMIC,
      builder.DynamicArray({{DT_DEBUG, 0x1234}, {DT_NULL, 0}}),
      100 * entry_size);
  ElfImageReader reader;
  ASSERT_TRUE(Load(builder.Build(), 0x500000, &reader)) << LogText();

  VMAddress debug_address;
  ASSERT_TRUE(reader.GetDebugAddress(&debug_address));
  EXPECT_EQ(debug_address, 0x1234u);
}

TEST_P(ElfImageReaderTest, NoDynamicSegment) {
  ElfImageBuilder builder(Is64Bit(), 0);
  ElfImageReader reader;
  ASSERT_TRUE(Load(builder.Build(), 0x500000, &reader)) << LogText();
  VMAddress address;
  LogCapture capture;
  EXPECT_FALSE(reader.GetDynamicArrayAddress(&address));
  EXPECT_FALSE(reader.GetDebugAddress(&address));
  log_ = capture.Messages();
  EXPECT_THAT(log_, Contains(HasSubstr("no dynamic segment")));
}

// One note as NextNote() returns it.
struct FoundNote {
  std::string name;
  uint32_t type;
  std::string desc;
  VMAddress desc_address;
};

// Reads notes until the reader stops; returns the final result.
Result ReadAll(ElfImageReader::NoteReader* notes, std::vector<FoundNote>* found) {
  for (;;) {
    FoundNote note;
    const Result result =
        notes->NextNote(&note.name, &note.type, &note.desc, &note.desc_address);
    if (result != Result::kSuccess) {
      return result;
    }
    found->push_back(note);
  }
}

TEST_P(ElfImageReaderTest, Notes) {
  constexpr VMAddress kLoadAddress = 0x600000;
  const std::string build_id("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
  const std::string big(20000, 'B');

  ElfImageBuilder builder(Is64Bit(), 0);
  const std::string first_segment =
      ElfImageBuilder::Note("GNU", NT_GNU_BUILD_ID, build_id) +
      ElfImageBuilder::RawNote(0, 4, 7, "abcd") +  // no name at all
      ElfImageBuilder::Note("Wrenfold", 0x57460001, "12345678") +
      ElfImageBuilder::Note("GNU", 99, big);  // larger than any limit
  const uint64_t first_offset =
      builder.AppendSegment(PT_NOTE, first_segment);
  // A PT_NOTE at address 0 describes nothing loaded and is passed over.
  builder.AddProgramHeader(PT_NOTE, 0, 0, 0x100);
  builder.AppendSegment(PT_NOTE, std::string());  // empty
  builder.AppendSegment(PT_NOTE,
                        ElfImageBuilder::Note("Wrenfold", 0x57460001, "second"));

  ElfImageReader reader;
  ASSERT_TRUE(Load(builder.Build(), kLoadAddress, &reader)) << LogText();

  // The caller's larger limit is clamped, so the big note is skipped.
  std::vector<FoundNote> found;
  EXPECT_EQ(ReadAll(reader.Notes(100000).get(), &found), Result::kNoMoreNotes);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].name, "GNU");
  EXPECT_EQ(found[0].type, static_cast<uint32_t>(NT_GNU_BUILD_ID));
  EXPECT_EQ(found[0].desc, build_id);
  EXPECT_EQ(found[0].desc_address, kLoadAddress + first_offset + 12 + 4);
  EXPECT_EQ(found[1].name, "");
  EXPECT_EQ(found[1].type, 7u);
  EXPECT_EQ(found[1].desc, "abcd");
  EXPECT_EQ(found[2].name, "Wrenfold");
  EXPECT_EQ(found[2].desc, "12345678");
  EXPECT_EQ(found[3].desc, "second");

  found.clear();
  auto filtered = reader.NotesWithNameAndType("Wrenfold", 0x57460001, 4096);
  EXPECT_EQ(ReadAll(filtered.get(), &found), Result::kNoMoreNotes);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].desc, "12345678");
  EXPECT_EQ(found[1].desc, "second");

  // The limit applies to the padded name and description together; a note
  // of exactly the limit is returned.
  found.clear();
  EXPECT_EQ(ReadAll(reader.Notes(16).get(), &found), Result::kNoMoreNotes);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].desc, build_id);  // 4 + 12 bytes
  EXPECT_EQ(found[1].type, 7u);        // 0 + 4 bytes

  // Name and type are optional outputs.
  auto unnamed = reader.Notes(4096);
  std::string desc;
  VMAddress desc_address;
  EXPECT_EQ(unnamed->NextNote(nullptr, nullptr, &desc, &desc_address),
            Result::kSuccess);
  EXPECT_EQ(desc, build_id);
}

TEST_P(ElfImageReaderTest, CorruptNotes) {
  struct Case {
    const char* what;
    std::string segment;
    std::optional<uint64_t> memsz;
    size_t good_notes;       // read before the reader stops
    Result final_result;
    const char* message;     // logged by the final result, if any
  };
  const std::string good = ElfImageBuilder::Note("GNU", 3, "abcd");
  std::string tiny_notes;
  for (size_t i = 0; i < ElfImageReader::NoteReader::kMaxNotesExamined + 1; ++i) {
    tiny_notes += ElfImageBuilder::RawNote(0, 0, 1, "");
  }
  const Case kCases[] = {
      {"unterminated name", good + ElfImageBuilder::RawNote(4, 0, 3, "ABCD"),
       std::nullopt, 1, Result::kError, "unterminated note name"},
      {"description past the segment",
       good + ElfImageBuilder::RawNote(4, 64, 3, std::string("GNU\0abcd", 8)),
       std::nullopt, 1, Result::kError, "read out of range"},
      {"header past the segment", good + std::string(8, '\0'), std::nullopt, 1,
       Result::kError, "read out of range"},
      {"huge sizes are skipped",
       good + ElfImageBuilder::RawNote(0xffffffff, 0xffffffff, 3, "") + good,
       std::nullopt, 1, Result::kNoMoreNotes, nullptr},
      {"huge name alone is skipped",
       ElfImageBuilder::RawNote(20000, 0, 3, "") + good, std::nullopt, 0,
       Result::kNoMoreNotes, nullptr},
      {"huge description alone is skipped",
       ElfImageBuilder::RawNote(4, 0xfffffff0, 3, "GNU") + good, std::nullopt,
       0, Result::kNoMoreNotes, nullptr},
      {"segment size beyond the image", good, uint64_t{1} << 31, 0,
       Result::kError, "invalid range"},
      {"more notes than the bound", tiny_notes, std::nullopt, 0,
       Result::kError, "too many notes"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);

    ElfImageBuilder builder(Is64Bit(), 0);
    builder.AppendSegment(PT_NOTE, test.segment, test.memsz);
    ElfImageReader reader;
    ASSERT_TRUE(Load(builder.Build(), 0x700000, &reader)) << LogText();

    // The filter never matches the tiny notes, so all are examined.
    auto notes = reader.NotesWithNameAndType("GNU", 3, 4096);
    std::vector<FoundNote> found;
    LogCapture capture;
    EXPECT_EQ(ReadAll(notes.get(), &found), test.final_result);
    log_ = capture.Messages();
    EXPECT_EQ(found.size(), test.good_notes);
    if (test.message) {
      EXPECT_THAT(log_, Contains(HasSubstr(test.message)));
    }

    // A reader that failed stays failed.
    if (test.final_result == Result::kError) {
      std::string desc;
      VMAddress desc_address;
      LogCapture capture;
      EXPECT_EQ(notes->NextNote(nullptr, nullptr, &desc, &desc_address),
                Result::kError);
      log_ = capture.Messages();
      EXPECT_THAT(log_, Contains(HasSubstr("invalid note reader")));
    }
  }
}

// A note whose padded size would carry the next address past 2^64 is an
// error, not a wrapped read elsewhere in the image.
TEST(ElfImageReader, NoteSizeWrapsTheAddressSpace) {
  ElfImageBuilder builder(true, 0);
  builder.AppendSegment(PT_NOTE,
                        ElfImageBuilder::RawNote(0xffffffff, 0xffffffff, 1, ""));
  const std::string image = builder.Build();
  const VMAddress load_address =
      (std::numeric_limits<uint64_t>::max() - image.size()) & ~VMAddress{0xfff};

  FakeProcessMemory memory;
  memory.AddSegment(load_address, image);
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory, true));
  ElfImageReader reader;
  ASSERT_TRUE(reader.Initialize(range, load_address, true));

  std::string desc;
  VMAddress desc_address;
  LogCapture capture;
  EXPECT_EQ(reader.Notes(4096)->NextNote(nullptr, nullptr, &desc, &desc_address),
            Result::kError);
  EXPECT_THAT(capture.Messages(), Contains(HasSubstr("note size overflow")));
}

}  // namespace
}  // namespace wrenfold
