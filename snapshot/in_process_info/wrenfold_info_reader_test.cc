// Copyright 2026 The Wrenfold Authors
//
// The info structure and its note, in both widths, built in memory and
// served by FakeProcessMemory: 32-bit x86 programs cannot run on the test
// machines, and no real client holds the corrupt structures below. The real
// 64-bit path is tested against a live client in
// wrenfold_info_reader_live_test.cc.

#include "snapshot/in_process_info/wrenfold_info_reader.h"

#include <elf.h>
#include <string.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/elf/elf_image_reader.h"
#include "snapshot/elf/test_support/elf_image_builder.h"
#include "protocol/traits.h"
#include "protocol/wrenfold_info_records.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::HasSubstr;
using internal::Traits32;
using internal::Traits64;
using test::ElfImageBuilder;
using test::FakeProcessMemory;
using test::LogCapture;

template <typename T>
std::string BytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

constexpr VMAddress kInfoAddress = 0x7000;

template <typename Traits>
class WrenfoldInfoReaderTest : public testing::Test {
 protected:
  using Record = internal::WrenfoldInfoRecord<Traits>;
  static constexpr uint32_t kFullSize = sizeof(Record);

  // A structure with every field set to a distinct valid value.
  static Record FullRecord() {
    Record record = {};
    record.signature = internal::kWrenfoldInfoSignature;
    record.size = kFullSize;
    record.version = 1;
    record.indirectly_referenced_memory_cap = 0xabcdef;
    record.wrenfold_handler_behavior = kEnabled;
    record.system_crash_reporter_forwarding = kDisabled;
    record.gather_indirectly_referenced_memory = kEnabled;
    record.limit_stack_capture_to_sp = kDisabled;
    record.extra_memory_ranges = 0x1000;
    record.simple_annotations = 0x2000;
    record.user_data_minidump_stream_head = 0x3000;
    record.annotations_list = 0x4000;
    return record;
  }

  // Serves the first |available| bytes of |record| at kInfoAddress and
  // reads them with |reader|; what was logged goes to messages_.
  bool Read(const Record& record,
            size_t available,
            WrenfoldInfoReader* reader) {
    const std::string bytes = BytesOf(record);
    memory_ = std::make_unique<FakeProcessMemory>();
    memory_->AddSegment(kInfoAddress, bytes.substr(0, available));
    EXPECT_TRUE(range_.Initialize(memory_.get(), Traits::kIs64Bit));
    LogCapture log;
    const bool result = reader->Initialize(&range_, kInfoAddress);
    messages_ = log.Messages();
    return result;
  }

  std::unique_ptr<FakeProcessMemory> memory_;
  ProcessMemoryRange range_;
  std::vector<std::string> messages_;
};

using Widths = testing::Types<Traits32, Traits64>;
TYPED_TEST_SUITE(WrenfoldInfoReaderTest, Widths);

TYPED_TEST(WrenfoldInfoReaderTest, ReadsEveryField) {
  WrenfoldInfoReader reader;
  ASSERT_TRUE(this->Read(this->FullRecord(), this->kFullSize, &reader));
  EXPECT_TRUE(this->messages_.empty());
  EXPECT_EQ(reader.IndirectlyReferencedMemoryCap(), 0xabcdefu);
  EXPECT_EQ(reader.WrenfoldHandlerBehavior(), kEnabled);
  EXPECT_EQ(reader.SystemCrashReporterForwarding(), kDisabled);
  EXPECT_EQ(reader.GatherIndirectlyReferencedMemory(), kEnabled);
  EXPECT_EQ(reader.LimitStackCaptureToSp(), kDisabled);
  EXPECT_EQ(reader.ExtraMemoryRanges(), 0x1000u);
  EXPECT_EQ(reader.SimpleAnnotations(), 0x2000u);
  EXPECT_EQ(reader.UserDataMinidumpStreamHead(), 0x3000u);
  EXPECT_EQ(reader.AnnotationsList(), 0x4000u);
}

// Only the client's size is read (memory holds no more), up to this
// version's size.
TYPED_TEST(WrenfoldInfoReaderTest, ReadsOnlyTheClientsSize) {
  // An older client: its structure ends before the pointers, which then
  // read as null even though the record built here has them set.
  auto record = this->FullRecord();
  record.size = 24;
  WrenfoldInfoReader older;
  ASSERT_TRUE(this->Read(record, 24, &older));
  EXPECT_TRUE(this->messages_.empty());
  EXPECT_EQ(older.WrenfoldHandlerBehavior(), kEnabled);
  EXPECT_EQ(older.LimitStackCaptureToSp(), kDisabled);
  EXPECT_EQ(older.ExtraMemoryRanges(), 0u);
  EXPECT_EQ(older.SimpleAnnotations(), 0u);
  EXPECT_EQ(older.UserDataMinidumpStreamHead(), 0u);
  EXPECT_EQ(older.AnnotationsList(), 0u);

  // A newer client: the 16 extra bytes are not read (they are not there).
  record.size = this->kFullSize + 16;
  WrenfoldInfoReader newer;
  ASSERT_TRUE(this->Read(record, this->kFullSize, &newer));
  EXPECT_EQ(this->messages_,
            std::vector<std::string>{"large wrenfold info size " +
                                     std::to_string(this->kFullSize + 16)});
  EXPECT_EQ(newer.AnnotationsList(), 0x4000u);
}

TYPED_TEST(WrenfoldInfoReaderTest, RejectsBadStructures) {
  struct Case {
    const char* what;
    uint32_t signature;
    uint32_t version;
    size_t available;
    const char* message;
  };
  const Case kCases[] = {
      {"wrong signature", 0x646C4657, 1, this->kFullSize,
       "invalid signature 0x646c4657"},
      {"wrong version", internal::kWrenfoldInfoSignature, 2, this->kFullSize,
       "unexpected version 2"},
      {"header unreadable", internal::kWrenfoldInfoSignature, 1, 7, nullptr},
      {"body unreadable", internal::kWrenfoldInfoSignature, 1,
       this->kFullSize - 1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WrenfoldInfoReader reader;
    ASSERT_TRUE(this->Read(this->FullRecord(), this->kFullSize, &reader));

    auto record = this->FullRecord();
    record.signature = c.signature;
    record.version = c.version;
    record.annotations_list = 0x9999;
    EXPECT_FALSE(this->Read(record, c.available, &reader));
    EXPECT_FALSE(this->messages_.empty());
    if (c.message) {
      EXPECT_THAT(this->messages_, Contains(HasSubstr(c.message)))
          << this->messages_[0];
    }
    // The structure read before stays in force.
    EXPECT_EQ(reader.AnnotationsList(), 0x4000u);
  }
}

TYPED_TEST(WrenfoldInfoReaderTest, UnsetsInvalidOptions) {
  auto record = this->FullRecord();
  record.wrenfold_handler_behavior = 7;
  record.limit_stack_capture_to_sp = 255;
  WrenfoldInfoReader reader;
  ASSERT_TRUE(this->Read(record, this->kFullSize, &reader));
  EXPECT_EQ(this->messages_,
            (std::vector<std::string>{"Unsetting invalid TriState 7",
                                      "Unsetting invalid TriState 255"}));
  EXPECT_EQ(reader.WrenfoldHandlerBehavior(), kUnset);
  EXPECT_EQ(reader.SystemCrashReporterForwarding(), kDisabled);
  EXPECT_EQ(reader.LimitStackCaptureToSp(), kUnset);
}

// The note, in both widths.
class WrenfoldInfoNoteTest : public testing::TestWithParam<bool> {
 protected:
  static constexpr VMAddress kLoadAddress = 0x600000;

  bool Is64Bit() const { return GetParam(); }
  size_t PointerSize() const { return Is64Bit() ? 8 : 4; }

  // A pointer-sized descriptor holding |distance|.
  std::string Distance(int64_t distance) const {
    if (Is64Bit()) {
      return BytesOf(distance);
    }
    return BytesOf(static_cast<int32_t>(distance));
  }

  // Loads |image| at kLoadAddress into |reader|.
  void Load(const std::string& image, ElfImageReader* reader) {
    memory_->AddSegment(kLoadAddress, image);
    ASSERT_TRUE(range_.Initialize(memory_.get(), Is64Bit()));
    ASSERT_TRUE(reader->Initialize(range_, kLoadAddress));
  }

  std::unique_ptr<FakeProcessMemory> memory_ =
      std::make_unique<FakeProcessMemory>();
  ProcessMemoryRange range_;
};

INSTANTIATE_TEST_SUITE_P(Widths,
                         WrenfoldInfoNoteTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Elf64" : "Elf32";
                         });

TEST_P(WrenfoldInfoNoteTest, DistanceFromTheDescriptor) {
  struct Case {
    const char* what;
    std::string desc;     // the note's descriptor
    bool found;           // whether an address results
    int64_t distance;     // from the descriptor, when found
    const char* message;  // logged when not found (null: nothing)
  };
  const int64_t kMinDistance =
      Is64Bit() ? std::numeric_limits<int64_t>::min()
                : std::numeric_limits<int32_t>::min();
  const Case kCases[] = {
      {"before the descriptor", Distance(-64), true, -64, nullptr},
      {"after the descriptor", Distance(0x1234), true, 0x1234, nullptr},
      {"longer descriptor: its first pointer counts",
       Distance(-8) + "tail", true, -8, nullptr},
      {"shorter than a pointer", Distance(-64).substr(0, PointerSize() - 1),
       false, 0, "info note descriptor too short"},
      {"empty descriptor", "", false, 0, "info note descriptor too short"},
      {"below address 0", Distance(kMinDistance), false, 0,
       "info note distance out of range"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ElfImageBuilder builder(Is64Bit(), 0);
    builder.AppendSegment(PT_NOTE,
                          ElfImageBuilder::Note("GNU", 3, "abcd") +
                              ElfImageBuilder::Note(
                                  internal::kWrenfoldInfoNoteName,
                                  internal::kWrenfoldInfoNoteType,
                                  c.desc));
    memory_ = std::make_unique<FakeProcessMemory>();
    ElfImageReader image;
    Load(builder.Build(), &image);

    // The descriptor's address, from the note reader itself.
    std::string desc;
    VMAddress desc_address;
    ASSERT_EQ(image
                  .NotesWithNameAndType(internal::kWrenfoldInfoNoteName,
                                        internal::kWrenfoldInfoNoteType,
                                        internal::kWrenfoldInfoNoteSizeLimit)
                  ->NextNote(nullptr, nullptr, &desc, &desc_address),
              ElfImageReader::NoteReader::Result::kSuccess);

    VMAddress address = 0;
    LogCapture log;
    EXPECT_EQ(WrenfoldInfoAddressFromNote(image, &address), c.found);
    const std::vector<std::string> messages = log.Messages();
    if (c.found) {
      EXPECT_EQ(address, desc_address + static_cast<uint64_t>(c.distance));
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    }
  }
}

// A 32-bit distance cannot leave a 32-bit address space: above 4 GiB.
TEST(WrenfoldInfoNoteTest32, DistanceBeyondTheAddressSpace) {
  constexpr VMAddress kLoadAddress = 0xfff00000;
  ElfImageBuilder builder(false, 0);
  builder.AppendSegment(
      PT_NOTE,
      ElfImageBuilder::Note(internal::kWrenfoldInfoNoteName,
                            internal::kWrenfoldInfoNoteType,
                            BytesOf(std::numeric_limits<int32_t>::max())));
  FakeProcessMemory memory;
  memory.AddSegment(kLoadAddress, builder.Build());
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory, false));
  ElfImageReader image;
  ASSERT_TRUE(image.Initialize(range, kLoadAddress));

  VMAddress address = 0;
  LogCapture log;
  EXPECT_FALSE(WrenfoldInfoAddressFromNote(image, &address));
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("info note distance out of range")));
}

TEST_P(WrenfoldInfoNoteTest, NoNoteIsNoInfoSilently) {
  ElfImageBuilder builder(Is64Bit(), 0);
  builder.AppendSegment(
      PT_NOTE,
      ElfImageBuilder::Note("GNU", 3, "abcd") +
          // The right name with another type, and the other way round.
          ElfImageBuilder::Note("Wrenfold", 3, Distance(0)) +
          ElfImageBuilder::Note("Wrenfolt", internal::kWrenfoldInfoNoteType,
                                Distance(0)) +
          // Too large for the note size limit.
          ElfImageBuilder::Note("Wrenfold", internal::kWrenfoldInfoNoteType,
                                Distance(0) + std::string(256, 'x')));
  ElfImageReader image;
  Load(builder.Build(), &image);

  VMAddress address = 0;
  LogCapture log;
  EXPECT_FALSE(WrenfoldInfoAddressFromNote(image, &address));
  EXPECT_TRUE(log.Messages().empty());
}

// The whole chain as the module snapshot runs it: the note leads to the
// structure, which is read through the image's own range.
TEST_P(WrenfoldInfoNoteTest, StructureInsideTheImageOnly) {
  internal::WrenfoldInfoRecord<Traits64> info64 = {};
  internal::WrenfoldInfoRecord<Traits32> info32 = {};
  info64.signature = info32.signature = internal::kWrenfoldInfoSignature;
  info64.size = sizeof(info64);
  info32.size = sizeof(info32);
  info64.version = info32.version = 1;
  info64.annotations_list = info32.annotations_list = 0x1234;
  const std::string info = Is64Bit() ? BytesOf(info64) : BytesOf(info32);

  ElfImageBuilder builder(Is64Bit(), 0);
  const uint64_t info_offset = builder.AppendData(info);
  // The descriptor follows the 12-byte header and the padded 12-byte name.
  const uint64_t note_offset = builder.AppendSegment(
      PT_NOTE,
      ElfImageBuilder::Note(internal::kWrenfoldInfoNoteName,
                            internal::kWrenfoldInfoNoteType,
                            std::string(PointerSize(), '\0')));
  const int64_t distance = static_cast<int64_t>(info_offset) -
                           static_cast<int64_t>(note_offset + 24);
  std::string image_bytes = builder.Build();
  image_bytes.replace(note_offset + 24, PointerSize(), Distance(distance));
  // Beyond the image's extent: a structure that the note cannot point at.
  const VMAddress outside = kLoadAddress + image_bytes.size() + 0x100;
  memory_->AddSegment(outside, info);

  ElfImageReader image;
  Load(image_bytes, &image);
  VMAddress address;
  ASSERT_TRUE(WrenfoldInfoAddressFromNote(image, &address));
  EXPECT_EQ(address, kLoadAddress + info_offset);

  ProcessMemoryRange image_range;
  ASSERT_TRUE(image_range.Initialize(*image.Memory()));
  WrenfoldInfoReader reader;
  ASSERT_TRUE(reader.Initialize(&image_range, address));
  EXPECT_EQ(reader.AnnotationsList(), 0x1234u);

  LogCapture log;
  EXPECT_FALSE(reader.Initialize(&image_range, outside));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("read out of range")));
}

}  // namespace
}  // namespace wrenfold
