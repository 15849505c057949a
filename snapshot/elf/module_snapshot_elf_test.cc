// Copyright 2026 The Wrenfold Authors
//
// ModuleSnapshotElf over images built in memory and served by
// FakeProcessMemory, in both widths: 32-bit x86 programs cannot run on the
// test machines, and no real client holds the broken stream lists below.
// Real modules of a live process are tested in
// module_snapshot_elf_live_test.cc.

#include "snapshot/elf/module_snapshot_elf.h"

#include <elf.h>
#include <string.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/elf/elf_image_reader.h"
#include "snapshot/elf/test_support/elf_image_builder.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/user_minidump_stream.h"
#include "protocol/traits.h"
#include "protocol/wrenfold_info_records.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::HasSubstr;
using internal::ModuleSnapshotElf;
using internal::Traits32;
using internal::Traits64;
using internal::UserDataMinidumpStreamListEntry;
using test::ElfImageBuilder;
using test::FakeProcessMemory;
using test::LogCapture;

// Copies the object's bytes exactly as they sit in memory, padding included, so a record can be
// written into fake process memory or compared byte for byte.
template <typename T>
std::string BytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The image is placed here, so Address() must return this value and every offset in the image maps
// to 0x10000 plus that offset.
constexpr VMAddress kLoadAddress = 0x10000;
// The default module name; the log messages checked below must contain it.
constexpr char kModuleName[] = "/opt/app/lib/libwidget.so.3";

// Where stream list entries and stream bytes are put, apart from the image.
constexpr VMAddress kEntriesAddress = 0x200000;
// Entry i is placed at 0x200000 + i * 0x40; for example, entry 2 is at 0x200080.
constexpr VMAddress kEntryStride = 0x40;
constexpr VMAddress kStreamDataAddress = 0x400000;

// The options the structure holds, and the head of its stream list.
struct InfoValues {
  // Each test sets the fields it needs. stream_head stays 0 unless a test sets it, and
  // NoStreamsWithoutAHead shows that 0 yields no streams.
  uint8_t handler_behavior = kEnabled;
  uint8_t forwarding = kDisabled;
  uint8_t gather = kEnabled;
  uint32_t cap = 0x4321;
  uint8_t limit_to_sp = kEnabled;
  VMAddress stream_head = 0;
};

// Every TEST_P runs twice. The parameter false builds and reads 32-bit ELF images, and true builds
// and reads 64-bit ones.
class ModuleSnapshotElfTest : public testing::TestWithParam<bool> {
 protected:
  bool Is64Bit() const { return GetParam(); }
  size_t PointerSize() const { return Is64Bit() ? 8 : 4; }

  // A signed distance in the image's pointer width.
  std::string Distance(int64_t distance) const {
    // For 32-bit images the distance is cut to int32_t, so a negative distance keeps its
    // two's-complement form in four bytes.
    return Is64Bit() ? BytesOf(distance)
                     : BytesOf(static_cast<int32_t>(distance));
  }

  // Picks the record layout that matches the image width, so the structure's size and pointer
  // fields match what the module reads.
  std::string InfoBytes(const InfoValues& values) const {
    return Is64Bit() ? InfoBytesIn<Traits64>(values)
                     : InfoBytesIn<Traits32>(values);
  }

  // Zero-initializes the record, so unset fields and padding are 0. size is sizeof(record) for the
  // chosen width, and stream_head is narrowed to the width's pointer type.
  template <typename Traits>
  static std::string InfoBytesIn(const InfoValues& values) {
    internal::WrenfoldInfoRecord<Traits> record = {};
    record.signature = internal::kWrenfoldInfoSignature;
    record.size = sizeof(record);
    record.version = internal::kWrenfoldInfoVersion;
    record.indirectly_referenced_memory_cap = values.cap;
    record.wrenfold_handler_behavior = values.handler_behavior;
    record.system_crash_reporter_forwarding = values.forwarding;
    record.gather_indirectly_referenced_memory = values.gather;
    record.limit_stack_capture_to_sp = values.limit_to_sp;
    record.user_data_minidump_stream_head =
        static_cast<typename Traits::Pointer>(values.stream_head);
    return BytesOf(record);
  }

  // Builds an image at kLoadAddress with an optional GNU build ID note and,
  // when |info| is given, an info note whose distance leads |info_shift|
  // bytes past the structure put into the image. Creates module_.
  void Load(const std::optional<std::string>& build_id,
            const std::optional<InfoValues>& info,
            int64_t info_shift = 0,
            const std::string& name = kModuleName,
            ModuleSnapshot::ModuleType type =
                ModuleSnapshot::kModuleTypeSharedLibrary) {
    // Link base 0 makes each segment's vaddr equal to its file offset, which the distance
    // computation below relies on.
    ElfImageBuilder builder(Is64Bit(), 0);
    std::optional<uint64_t> info_offset;
    std::optional<uint64_t> note_offset;
    // The structure goes in first, then an info note whose descriptor is pointer-sized zeros. The
    // real distance can only be filled in after Build() has fixed every offset.
    if (info) {
      info_offset = builder.AppendData(InfoBytes(*info));
      note_offset = builder.AppendSegment(
          PT_NOTE,
          ElfImageBuilder::Note(internal::kWrenfoldInfoNoteName,
                                internal::kWrenfoldInfoNoteType,
                                std::string(PointerSize(), '\0')));
    }
    // The build ID note gets its own PT_NOTE segment after the info note, so its position does not
    // change desc_offset.
    if (build_id) {
      builder.AppendSegment(PT_NOTE,
                            ElfImageBuilder::Note("GNU", NT_GNU_BUILD_ID,
                                                  *build_id));
    }
    std::string bytes = builder.Build();
    // Suppose the structure is at offset 0x100 and the descriptor at 0x180. The stored distance is
    // then -0x80 + info_shift, which is measured from the descriptor itself.
    if (info) {
      // The descriptor follows the 12-byte header and the 12 bytes of
      // "Wrenfold" with its NUL, padded.
      const uint64_t desc_offset = *note_offset + 24;
      const int64_t distance = static_cast<int64_t>(*info_offset) -
                               static_cast<int64_t>(desc_offset) + info_shift;
      bytes.replace(desc_offset, PointerSize(), Distance(distance));
    }
    // Size() must equal this, because the leading PT_LOAD from the builder covers the whole built
    // image.
    image_size_ = bytes.size();
    // Segments that a test added before calling Load, such as stream entries and stream data, stay
    // in memory next to the image.
    memory_->AddSegment(kLoadAddress, bytes);

    // These ASSERTs only return from Load, so callers wrap Load in ASSERT_NO_FATAL_FAILURE to stop
    // the test itself.
    ASSERT_TRUE(process_range_.Initialize(memory_.get(), Is64Bit()));
    ASSERT_TRUE(image_->Initialize(process_range_, kLoadAddress));
    // The module keeps raw pointers to image_, process_range_ and memory_. These members must
    // outlive module_, and Reset() must drop module_ first.
    module_ = std::make_unique<ModuleSnapshotElf>(
        name, image_.get(), type, &process_range_, memory_.get());
    ASSERT_TRUE(module_->Initialize());
  }

  // Puts a stream list entry at kEntriesAddress + index * kEntryStride.
  void AddEntry(size_t index,
                VMAddress next,
                VMAddress base,
                uint64_t size,
                uint32_t type) {
    // Both widths use the same entry layout. The entry is zeroed before its fields are set, so its
    // padding bytes are written as 0.
    UserDataMinidumpStreamListEntry entry = {};
    entry.next = next;
    entry.base_address = base;
    entry.size = size;
    entry.stream_type = type;
    memory_->AddValue(EntryAddress(index), entry);
  }

  static VMAddress EntryAddress(size_t index) {
    return kEntriesAddress + index * kEntryStride;
  }

  // The type and bytes of each stream.
  static std::vector<std::pair<uint32_t, std::string>> Contents(
      const std::vector<const UserMinidumpStream*>& streams) {
    // A stream whose memory cannot be read records a failure and adds whatever bytes were read, so
    // the comparison that follows still runs.
    std::vector<std::pair<uint32_t, std::string>> contents;
    for (const UserMinidumpStream* stream : streams) {
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(ReadMemorySnapshotBytes(*stream->memory(), &bytes));
      contents.emplace_back(stream->stream_type(),
                            std::string(bytes.begin(), bytes.end()));
    }
    return contents;
  }

  // Starts over with empty memory, for the next case of a table.
  void Reset() {
    // module_ points into image_ and memory_, so it is destroyed before they are replaced.
    // process_range_ is not reset here, because Load initializes it again.
    module_.reset();
    image_ = std::make_unique<ElfImageReader>();
    memory_ = std::make_unique<FakeProcessMemory>();
  }

  std::unique_ptr<FakeProcessMemory> memory_ =
      std::make_unique<FakeProcessMemory>();
  ProcessMemoryRange process_range_;
  std::unique_ptr<ElfImageReader> image_ = std::make_unique<ElfImageReader>();
  std::unique_ptr<ModuleSnapshotElf> module_;
  size_t image_size_ = 0;
};

// The name generator labels each run Elf32 or Elf64 instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Widths,
                         ModuleSnapshotElfTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Elf64" : "Elf32";
                         });

TEST_P(ModuleSnapshotElfTest, BuildIDAndUUID) {
  // Twenty distinct bytes, 0xa0 through 0xb3, so any truncation or padding shows up in the
  // comparisons.
  std::string twenty;
  for (int i = 0; i < 20; ++i) {
    twenty.push_back(static_cast<char>(0xa0 + i));
  }
  struct Case {
    const char* what;
    std::optional<std::string> note;  // the build ID note's descriptor
    std::string build_id;             // BuildID()
    std::string uuid;                 // the UUID's 16 bytes in memory
  };
  // The UUID holds the first 16 bytes of the build ID, with zeros after a shorter one. BuildID()
  // itself is never cut or padded.
  const Case kCases[] = {
      {"20 bytes: cut to 16", twenty, twenty, twenty.substr(0, 16)},
      {"16 bytes", twenty.substr(0, 16), twenty.substr(0, 16),
       twenty.substr(0, 16)},
      {"8 bytes: zero-padded", twenty.substr(0, 8), twenty.substr(0, 8),
       twenty.substr(0, 8) + std::string(8, '\0')},
      {"no note", std::nullopt, "", std::string(16, '\0')},
      // 4 bytes of name and 64 of descriptor exceed the note size limit.
      {"note too large", std::string(64, 'x'), "", std::string(16, '\0')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    ASSERT_NO_FATAL_FAILURE(Load(c.note, std::nullopt));
    const std::vector<uint8_t> build_id = module_->BuildID();
    EXPECT_EQ(std::string(build_id.begin(), build_id.end()), c.build_id);

    UUID uuid;
    // age starts at 1, so the check below proves that UUIDAndAge writes 0 to it.
    uint32_t age = 1;
    module_->UUIDAndAge(&uuid, &age);
    EXPECT_EQ(age, 0u);
    // Makes BytesOf(uuid) produce exactly the 16 bytes that each case's uuid string holds.
    static_assert(sizeof(uuid) == 16);
    EXPECT_EQ(BytesOf(uuid), c.uuid);
  }
}

TEST_P(ModuleSnapshotElfTest, IdentityFromTheProcessReader) {
  struct Case {
    std::string name;
    ModuleSnapshot::ModuleType type;
    std::string debug_file_name;
  };
  // DebugFileName() is the part of the name after its last '/'. A name with no slash, such as
  // "libc.so.6" or "[vdso]", comes back unchanged.
  const Case kCases[] = {
      {"/usr/bin/app", ModuleSnapshot::kModuleTypeExecutable, "app"},
      {"libc.so.6", ModuleSnapshot::kModuleTypeSharedLibrary, "libc.so.6"},
      {"/lib64/ld-linux-x86-64.so.2", ModuleSnapshot::kModuleTypeDynamicLoader,
       "ld-linux-x86-64.so.2"},
      {"[vdso]", ModuleSnapshot::kModuleTypeSharedLibrary, "[vdso]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Reset();
    // An 8-byte build ID, so that every case has a build ID note.
    ASSERT_NO_FATAL_FAILURE(Load("abcdefgh", std::nullopt, 0, c.name, c.type));
    EXPECT_EQ(module_->Name(), c.name);
    EXPECT_EQ(module_->DebugFileName(), c.debug_file_name);
    EXPECT_EQ(module_->GetModuleType(), c.type);
    EXPECT_EQ(module_->Address(), kLoadAddress);
    EXPECT_EQ(module_->Size(), image_size_);
    EXPECT_EQ(module_->Timestamp(), 0);
    // Each value starts at 1, so the OR being 0 proves that FileVersion wrote zero to all four.
    uint16_t v[4] = {1, 1, 1, 1};
    module_->FileVersion(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0] | v[1] | v[2] | v[3], 0);
  }
}

// Initialize fails when there is no ELF reader, and it logs exactly one message.
TEST(ModuleSnapshotElfNoImage, InitializeFails) {
  FakeProcessMemory memory;
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory, true));
  ModuleSnapshotElf module("x", nullptr,
                           ModuleSnapshot::kModuleTypeSharedLibrary, &range,
                           &memory);
  LogCapture log;
  EXPECT_FALSE(module.Initialize());
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"no elf reader"});
}

TEST_P(ModuleSnapshotElfTest, OptionsFromTheInfoStructure) {
  InfoValues values;
  ASSERT_NO_FATAL_FAILURE(Load(std::nullopt, values));

  WrenfoldInfoClientOptions options;
  // The structure holds kEnabled for this field, so reading back kDisabled shows that
  // GetWrenfoldOptions does not overwrite it.
  options.limit_stack_capture_to_sp = kDisabled;
  ASSERT_TRUE(module_->GetWrenfoldOptions(&options));
  EXPECT_EQ(options.wrenfold_handler_behavior, values.handler_behavior);
  EXPECT_EQ(options.system_crash_reporter_forwarding, values.forwarding);
  EXPECT_EQ(options.gather_indirectly_referenced_memory, values.gather);
  EXPECT_EQ(options.indirectly_referenced_memory_cap, values.cap);
  // Not taken from the structure: it stays as the caller set it.
  EXPECT_EQ(options.limit_stack_capture_to_sp, kDisabled);
}

// A note that leads past the image's extent finds no structure, even where
// readable memory holds one; the module is still a module.
TEST_P(ModuleSnapshotElfTest, InfoOutsideTheImageIsIgnored) {
  InfoValues values;
  // A valid stream list is set up as well, so the empty results below can only come from the
  // structure not being found.
  values.stream_head = EntryAddress(0);
  AddEntry(0, 0, kStreamDataAddress, 4, 0x1000);
  memory_->AddSegment(kStreamDataAddress, "data");
  // The structure is the first thing appended to the image; shifted by
  // kShift it is past the (small) image, where memory holds a copy.
  constexpr int64_t kShift = 0x1000;
  // This builder is used only to learn the structure's offset. It gets the same width and link
  // base as the one inside Load, and its first AppendData is the same, so the offsets match.
  ElfImageBuilder layout(Is64Bit(), 0);
  const uint64_t info_offset = layout.AppendData(InfoBytes(values));
  memory_->AddSegment(kLoadAddress + info_offset + kShift, InfoBytes(values));
  ASSERT_NO_FATAL_FAILURE(Load("abcdefgh", values, kShift));
  // info_offset is never negative, so image_size_ < 0x1000 puts the copy at kLoadAddress +
  // info_offset + 0x1000, past the image's end.
  ASSERT_LT(image_size_, static_cast<size_t>(kShift));

  WrenfoldInfoClientOptions options;
  EXPECT_FALSE(module_->GetWrenfoldOptions(&options));
  EXPECT_TRUE(module_->CustomMinidumpStreams().empty());
  EXPECT_TRUE(module_->AnnotationsSimpleMap().empty());
  EXPECT_TRUE(module_->AnnotationObjects().empty());
  // The 8-byte build ID from the separate GNU note is still read.
  EXPECT_EQ(module_->BuildID().size(), 8u);
}

TEST_P(ModuleSnapshotElfTest, UserStreamsInListOrder) {
  InfoValues values;
  values.stream_head = EntryAddress(0);
  AddEntry(0, EntryAddress(1), kStreamDataAddress, 4, 0x1001);
  // The data address of this zero-size entry is never mapped. Leaving the stream out must
  // therefore need no read, and it logs nothing.
  AddEntry(1, EntryAddress(2), kStreamDataAddress + 0x100, 0, 0x1002);
  AddEntry(2, 0, kStreamDataAddress + 0x200, 3, 0x1003);
  memory_->AddSegment(kStreamDataAddress, "abcd");
  memory_->AddSegment(kStreamDataAddress + 0x200, "xyz");
  ASSERT_NO_FATAL_FAILURE(Load(std::nullopt, values));

  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x1001, "abcd"}, {0x1003, "xyz"}};  // the empty one is left out
  LogCapture log;
  EXPECT_EQ(Contents(module_->CustomMinidumpStreams()), expected);
  // Every call builds the list anew from the client's memory.
  EXPECT_EQ(Contents(module_->CustomMinidumpStreams()), expected);
  EXPECT_TRUE(log.Messages().empty());
}

TEST_P(ModuleSnapshotElfTest, NoStreamsWithoutAHead) {
  // stream_head is 0, so the list is never walked and nothing is logged.
  ASSERT_NO_FATAL_FAILURE(Load(std::nullopt, InfoValues()));
  LogCapture log;
  EXPECT_TRUE(module_->CustomMinidumpStreams().empty());
  EXPECT_TRUE(log.Messages().empty());
}

TEST_P(ModuleSnapshotElfTest, UnreadableEntryEndsTheList) {
  InfoValues values;
  values.stream_head = EntryAddress(0);
  // The second entry lies in unmapped memory.
  AddEntry(0, EntryAddress(1), kStreamDataAddress, 4, 0x1001);
  memory_->AddSegment(kStreamDataAddress, "abcd");
  ASSERT_NO_FATAL_FAILURE(Load(std::nullopt, values));

  LogCapture log;
  const std::vector<const UserMinidumpStream*> streams =
      module_->CustomMinidumpStreams();
  const std::vector<std::string> messages = log.Messages();
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x1001, "abcd"}};
  EXPECT_EQ(Contents(streams), expected);
  EXPECT_THAT(messages,
              Contains(HasSubstr(std::string("could not read user data stream "
                                             "entry from ") +
                                 kModuleName))
                  .Times(1));
}

TEST_P(ModuleSnapshotElfTest, CycleEndsTheList) {
  struct Case {
    const char* what;
    VMAddress last_next;  // where the last entry points back to
    size_t entries;
  };
  // With 3 entries and "back to the middle", the chain is 0→1→2→1. Each entry appears once (0x2000
  // 'a', 0x2001 'b', 0x2002 'c'), and one cycle message is logged.
  const Case kCases[] = {
      {"back to the head", EntryAddress(0), 3},
      {"back to the middle", EntryAddress(1), 3},
      {"to itself", EntryAddress(0), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    InfoValues values;
    values.stream_head = EntryAddress(0);
    std::vector<std::pair<uint32_t, std::string>> expected;
    for (size_t i = 0; i < c.entries; ++i) {
      const VMAddress next =
          i + 1 == c.entries ? c.last_next : EntryAddress(i + 1);
      // Each entry has its own one-byte stream: entry i holds 'a' + i at 0x400000 + i * 0x10 and
      // has type 0x2000 + i.
      const VMAddress data = kStreamDataAddress + i * 0x10;
      const std::string bytes(1, static_cast<char>('a' + i));
      AddEntry(i, next, data, 1, 0x2000 + static_cast<uint32_t>(i));
      memory_->AddSegment(data, bytes);
      expected.emplace_back(0x2000 + i, bytes);
    }
    ASSERT_NO_FATAL_FAILURE(Load(std::nullopt, values));

    LogCapture log;
    EXPECT_EQ(Contents(module_->CustomMinidumpStreams()), expected);
    EXPECT_THAT(
        log.Messages(),
        Contains(HasSubstr("cycle in user data stream list")).Times(1));
  }
}

TEST_P(ModuleSnapshotElfTest, LongListIsCut) {
  // Five entries more than the limit, all sharing one byte of stream data. The result is cut to
  // the limit, and one message reports it.
  constexpr size_t kEntries = ModuleSnapshotElf::kMaxUserDataMinidumpStreams + 5;
  InfoValues values;
  values.stream_head = EntryAddress(0);
  for (size_t i = 0; i < kEntries; ++i) {
    AddEntry(i, i + 1 == kEntries ? 0 : EntryAddress(i + 1),
             kStreamDataAddress, 1, 0x3000);
  }
  memory_->AddSegment(kStreamDataAddress, "s");
  ASSERT_NO_FATAL_FAILURE(Load(std::nullopt, values));

  LogCapture log;
  EXPECT_EQ(module_->CustomMinidumpStreams().size(),
            ModuleSnapshotElf::kMaxUserDataMinidumpStreams);
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("user data streams in")).Times(1));
}

// Streams the handler will not read are left out, and the walk goes on.
TEST_P(ModuleSnapshotElfTest, OversizeAndWrappingStreamsAreSkipped) {
  constexpr uint64_t kCap = ModuleSnapshotElf::kMaxUserDataMinidumpStreamSize;
  // The highest address for the width. Entries 1 and 2 start 0xf below it, so adding their sizes
  // carries past it.
  const VMAddress top = Is64Bit() ? std::numeric_limits<uint64_t>::max()
                                  : std::numeric_limits<uint32_t>::max();
  InfoValues values;
  values.stream_head = EntryAddress(0);
  // Entry 0 is one byte over the size limit. It is skipped with a "too large" message.
  AddEntry(0, EntryAddress(1), kStreamDataAddress, kCap + 1, 0x4001);
  // For 64-bit, 0xffff...fff0 + 0x20 wraps past zero. For 32-bit, 0xfffffff0 + 0x20 goes above
  // 0xffffffff. Either way the range is logged as out of range.
  AddEntry(1, EntryAddress(2), top - 0xf, 0x20, 0x4002);
  // A 32-bit client's address cannot have high bits.
  AddEntry(2, EntryAddress(3),
           Is64Bit() ? top - 0xf : uint64_t{1} << 32, Is64Bit() ? 0x20 : 1,
           0x4003);
  // Entry 3 is the first valid one: it holds 2 bytes, "ok", at 0x400000.
  AddEntry(3, EntryAddress(4), kStreamDataAddress, 2, 0x4004);
  // The cap itself is allowed; its bytes are not read here.
  AddEntry(4, 0, kStreamDataAddress + 0x10, kCap, 0x4005);
  memory_->AddSegment(kStreamDataAddress, "ok");
  ASSERT_NO_FATAL_FAILURE(Load(std::nullopt, values));

  LogCapture log;
  const std::vector<const UserMinidumpStream*> streams =
      module_->CustomMinidumpStreams();
  const std::vector<std::string> messages = log.Messages();
  // Only entries 3 and 4 survive. The walk went on after each skipped entry.
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]->stream_type(), 0x4004u);
  EXPECT_EQ(streams[0]->memory()->Address(), kStreamDataAddress);
  EXPECT_EQ(streams[0]->memory()->Size(), 2u);
  EXPECT_EQ(streams[1]->stream_type(), 0x4005u);
  // Only the snapshot's address and size are checked, so entry 4's unmapped bytes are never read.
  EXPECT_EQ(streams[1]->memory()->Size(), kCap);
  EXPECT_THAT(messages, Contains(HasSubstr("too large")).Times(1));
  EXPECT_THAT(messages, Contains(HasSubstr("out of range in")).Times(2));
}

}  // namespace
}  // namespace wrenfold
