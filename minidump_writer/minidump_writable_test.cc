// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_writable.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_writer/minidump_byte_array_writer.h"
#include "minidump_writer/minidump_file_writer.h"
#include "minidump_writer/minidump_simple_string_dictionary_writer.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_string_writer.h"
#include "minidump_writer/minidump_writer_util.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "util/file/string_file.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

// A stream of |size| bytes of |fill|, with optional children.
class TestStream final : public internal::MinidumpStreamWriter {
 public:
  // The fill byte makes each stream's bytes easy to find by offset in the written file, as the
  // layout test does with 0xaa and 0xbb.
  TestStream(MinidumpStreamType type, size_t size, uint8_t fill)
      : type_(type), bytes_(size, fill) {}

  // Children are owned here and handed out as raw pointers by Children(), so they live as long as
  // the stream that the file writer takes over.
  void AddChild(std::unique_ptr<internal::MinidumpWritable> child) {
    children_.push_back(std::move(child));
  }

  MinidumpStreamType StreamType() const override { return type_; }

 protected:
  // The stream's size covers only its own bytes, not its children's, which is why stream A's
  // directory entry reads 10 even though its string child follows it.
  size_t SizeOfObject() override { return bytes_.size(); }
  std::vector<MinidumpWritable*> Children() override {
    std::vector<MinidumpWritable*> children;
    for (auto& child : children_)
      children.push_back(child.get());
    return children;
  }
  // Size-0 streams, used by several tests below, write through this same call with an empty
  // buffer, and those tests expect the whole write to succeed.
  bool WriteObject(FileWriterInterface* file_writer) override {
    return file_writer->Write(bytes_.data(), bytes_.size());
  }

 private:
  MinidumpStreamType type_;
  std::vector<uint8_t> bytes_;
  std::vector<std::unique_ptr<MinidumpWritable>> children_;
};

// A leaf object of chosen size, alignment and phase that records the
// location it was given.
class TestLeaf final : public internal::MinidumpWritable {
 public:
  TestLeaf(size_t size, size_t alignment, bool late, uint8_t fill)
      : size_(size), alignment_(alignment), late_(late), fill_(fill) {}

  // These are the targets that RegisterSelf() registers; after layout the writer fills each with
  // this leaf's place, and the tests read them back.
  MINIDUMP_LOCATION_DESCRIPTOR location = {};
  MINIDUMP_LOCATION_DESCRIPTOR64 location64 = {};
  RVA64 rva64 = 0;

  // Each test calls this before WriteEverything, so the writer knows about the three fields when
  // it places the leaf.
  void RegisterSelf() {
    RegisterLocationDescriptor(&location);
    RegisterLocationDescriptor(&location64);
    RegisterRVA(&rva64);
  }

 protected:
  size_t SizeOfObject() override { return size_; }
  size_t Alignment() override { return alignment_; }
  // Late leaves are placed in the writer's second phase; the layout test checks where such a leaf
  // lands.
  Phase WritePhase() override { return late_ ? kPhaseLate : kPhaseEarly; }
  bool WriteObject(FileWriterInterface* file_writer) override {
    const std::vector<uint8_t> bytes(size_, fill_);
    // A zero-size leaf skips the Write call, so it reports success without touching the file.
    return size_ == 0 || file_writer->Write(bytes.data(), bytes.size());
  }

 private:
  size_t size_;
  size_t alignment_;
  bool late_;
  uint8_t fill_;
};

// The layout example: streams A (10 bytes, a UTF-8 string child "abc") and
// B (6 bytes, a late 5-byte child aligned to 16).
TEST(MinidumpWritable, TwoPhaseLayoutPlacesEveryObjectAndReference) {
  // Expected layout: the 32-byte header; two 12-byte directory entries up to 56; A at 56..66; 2
  // padding bytes up to the 4-aligned 68; the "abc" record (4 length bytes, 3 text bytes and a
  // terminator) at 68..76; B at 76..82; 14 padding bytes; then the 16-aligned late leaf at
  // 96..101, for 101 bytes in all.
  MinidumpFileWriter file_writer;
  auto a = std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1000), 10, 0xaa);
  auto string = std::make_unique<internal::MinidumpUTF8StringWriter>();
  string->SetUTF8("abc");
  a->AddChild(std::move(string));
  auto b = std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1001), 6, 0xbb);
  auto late = std::make_unique<TestLeaf>(5, 16, true, 0xcc);
  TestLeaf* late_leaf = late.get();
  late_leaf->RegisterSelf();
  b->AddChild(std::move(late));
  ASSERT_TRUE(file_writer.AddStream(std::move(a)));
  ASSERT_TRUE(file_writer.AddStream(std::move(b)));

  StringFile file;
  ASSERT_TRUE(file_writer.WriteEverything(&file));
  const std::string& bytes = file.string();
  ASSERT_EQ(bytes.size(), 101u);

  const MINIDUMP_HEADER* header = Header(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->NumberOfStreams, 2u);
  EXPECT_EQ(header->StreamDirectoryRva, 32u);
  // The test expects the writer to leave the checksum and flags at zero.
  EXPECT_EQ(header->CheckSum, 0u);
  // The unary plus makes a temporary copy, so EXPECT_EQ, which takes its arguments by reference,
  // never binds to the header field itself.
  EXPECT_EQ(+header->Flags, 0u);

  const std::vector<MINIDUMP_DIRECTORY> directory = Directory(bytes);
  ASSERT_EQ(directory.size(), 2u);
  EXPECT_EQ(directory[0].StreamType, 0x1000u);
  EXPECT_EQ(directory[0].Location.DataSize, 10u);
  EXPECT_EQ(directory[0].Location.Rva, 56u);
  EXPECT_EQ(directory[1].StreamType, 0x1001u);
  EXPECT_EQ(directory[1].Location.DataSize, 6u);
  EXPECT_EQ(directory[1].Location.Rva, 76u);

  EXPECT_EQ(bytes.substr(56, 10), std::string(10, '\xaa'));
  // These two zero bytes are the padding that aligns the string record after A's 10 bytes.
  EXPECT_EQ(bytes.substr(66, 2), std::string(2, '\0'));
  EXPECT_EQ(UTF8StringAt(bytes, 68), "abc");
  EXPECT_EQ(bytes.substr(76, 6), std::string(6, '\xbb'));
  EXPECT_EQ(bytes.substr(82, 14), std::string(14, '\0'));
  EXPECT_EQ(bytes.substr(96, 5), std::string(5, '\xcc'));

  // Every kind of registered reference received the same place.
  EXPECT_EQ(late_leaf->location.DataSize, 5u);
  EXPECT_EQ(late_leaf->location.Rva, 96u);
  // As with Flags, the unary plus copies the 64-bit fields out before they are compared.
  EXPECT_EQ(+late_leaf->location64.DataSize, 5u);
  EXPECT_EQ(+late_leaf->location64.Rva, 96u);
  EXPECT_EQ(+late_leaf->rva64, 96u);
}

TEST(MinidumpWritable, ZeroSizeObjectGetsNoPaddingAndItsUnalignedOffset) {
  // A zero-size object that asks for 16-byte alignment gets the current, unaligned offset and adds
  // no padding, while the next leaf still aligns: 47 rounds up to 48, and its 2 bytes end the file
  // at 50.
  MinidumpFileWriter file_writer;
  auto stream = std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1000), 3, 0xaa);
  auto empty = std::make_unique<TestLeaf>(0, 16, false, 0);
  TestLeaf* empty_leaf = empty.get();
  empty_leaf->RegisterSelf();
  stream->AddChild(std::move(empty));
  auto after = std::make_unique<TestLeaf>(2, 4, false, 0xdd);
  TestLeaf* after_leaf = after.get();
  after_leaf->RegisterSelf();
  stream->AddChild(std::move(after));
  ASSERT_TRUE(file_writer.AddStream(std::move(stream)));

  StringFile file;
  ASSERT_TRUE(file_writer.WriteEverything(&file));
  // Header and one entry: 44; the stream 44..46; the empty leaf at 47.
  EXPECT_EQ(empty_leaf->location.DataSize, 0u);
  EXPECT_EQ(empty_leaf->location.Rva, 47u);
  EXPECT_EQ(after_leaf->location.Rva, 48u);
  EXPECT_EQ(file.string().size(), 50u);
}

TEST(MinidumpFileWriter, EmptyAndSingleStreamHeaders) {
  {
    // With no streams the file is only the 32-byte header, and the directory offset is 0 rather
    // than 32.
    MinidumpFileWriter file_writer;
    StringFile file;
    ASSERT_TRUE(file_writer.WriteEverything(&file));
    ASSERT_EQ(file.string().size(), 32u);
    const MINIDUMP_HEADER* header = Header(file.string());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->NumberOfStreams, 0u);
    EXPECT_EQ(header->StreamDirectoryRva, 0u);
  }
  {
    MinidumpFileWriter file_writer;
    // One 12-byte directory entry after the 32-byte header puts the only stream at 32 + 12 = 44.
    ASSERT_TRUE(file_writer.AddStream(std::make_unique<TestStream>(
        static_cast<MinidumpStreamType>(0x1000), 1, 0xaa)));
    StringFile file;
    ASSERT_TRUE(file_writer.WriteEverything(&file));
    const std::vector<MINIDUMP_DIRECTORY> directory = Directory(file.string());
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_EQ(Header(file.string())->StreamDirectoryRva, 32u);
    EXPECT_EQ(directory[0].Location.Rva, 44u);
    EXPECT_EQ(directory[0].Location.DataSize, 1u);
  }
}

TEST(MinidumpFileWriter, DuplicateStreamIsDiscardedWithWarning) {
  // Type 0x1000 is 4096 in decimal, which is how the warning prints it.
  MinidumpFileWriter file_writer;
  ASSERT_TRUE(file_writer.AddStream(std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1000), 4, 0xaa)));
  LogCapture log;
  // The duplicate is refused with false and a single warning; the first, 4-byte stream is the one
  // that gets written.
  EXPECT_FALSE(file_writer.AddStream(std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1000), 8, 0xbb)));
  const std::vector<std::string> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("discarding duplicate stream of type 4096"),
            std::string::npos)
      << messages[0];

  StringFile file;
  ASSERT_TRUE(file_writer.WriteEverything(&file));
  const std::vector<MINIDUMP_DIRECTORY> directory = Directory(file.string());
  ASSERT_EQ(directory.size(), 1u);
  EXPECT_EQ(directory[0].Location.DataSize, 4u);
}

// Writes the same tree shape with and without seeking, at a non-zero start,
// and compares the results; also checks the timestamp.
TEST(MinidumpFileWriter, SeekingAndSequentialWritingGiveTheSameBytes) {
  // A fresh tree is built for each writer, because AddStream takes ownership. The 7-byte stream at
  // 44 ends at 51, so the 16-aligned late leaf lands at 64.
  auto build = [](MinidumpFileWriter* file_writer) {
    file_writer->SetTimestamp(0x5a5a1234);
    auto stream = std::make_unique<TestStream>(
        static_cast<MinidumpStreamType>(0x1000), 7, 0xaa);
    auto late = std::make_unique<TestLeaf>(9, 16, true, 0xcc);
    stream->AddChild(std::move(late));
    ASSERT_TRUE(file_writer->AddStream(std::move(stream)));
  };
  std::string results[2];
  for (bool allow_seek : {false, true}) {
    MinidumpFileWriter file_writer;
    build(&file_writer);
    StringFile file;
    // The six-byte prefix makes the minidump start at file offset 6, so neither mode can assume
    // that it starts at 0.
    ASSERT_TRUE(file.Write("prefix", 6));
    // The same tree is written once with allow_seek false and once with it true, and the two
    // outputs after the prefix must match byte for byte.
    ASSERT_TRUE(file_writer.WriteMinidump(&file, allow_seek));
    // In both modes the file position is left at the end of the data.
    EXPECT_EQ(file.Seek(0, SEEK_CUR), static_cast<FileOffset>(file.string().size()));
    ASSERT_EQ(file.string().substr(0, 6), "prefix");
    // Indexing by the bool puts the result without seeking in slot 0 and the seeking result in
    // slot 1.
    results[allow_seek] = file.string().substr(6);
  }
  EXPECT_EQ(results[0], results[1]);
  const MINIDUMP_HEADER* header = Header(results[1]);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->TimeDateStamp, 0x5a5a1234u);
  // Offsets are relative to the header, not to the file's start.
  EXPECT_EQ(Directory(results[1])[0].Location.Rva, 44u);
}

// A write that fails part-way with seeking allowed leaves no signature.
class FailingStream final : public internal::MinidumpStreamWriter {
 public:
  MinidumpStreamType StreamType() const override {
    return static_cast<MinidumpStreamType>(0x1000);
  }

 protected:
  // The stream reports 4 bytes, so it gets a place in the layout, but every attempt to write it
  // fails.
  size_t SizeOfObject() override { return 4; }
  bool WriteObject(FileWriterInterface*) override { return false; }
};

TEST(MinidumpFileWriter, FailedWriteLeavesNoSignature) {
  MinidumpFileWriter file_writer;
  ASSERT_TRUE(file_writer.AddStream(std::make_unique<FailingStream>()));
  StringFile file;
  // The write reports failure, yet the file holds at least 4 bytes, and they are all zero rather
  // than the signature.
  EXPECT_FALSE(file_writer.WriteMinidump(&file, true));
  ASSERT_GE(file.string().size(), 4u);
  EXPECT_EQ(file.string().substr(0, 4), std::string(4, '\0'));
}

TEST(MinidumpStringWriter, EmptyAndNonEmptyStrings) {
  // Each size is that of the whole record: a 4-byte length, the text, and a one-unit terminator.
  // For "abc" that is 4 + 3 * 2 + 2 = 12 bytes in UTF-16 and 4 + 3 + 1 = 8 in UTF-8.
  struct Case {
    std::string utf8;
    std::u16string utf16;
    size_t utf16_size;  // bytes of the UTF-16 record
    size_t utf8_size;   // bytes of the UTF-8 record
  };
  // In the last two cases the UTF-8 and UTF-16 lengths differ: 5 and 4 UTF-8 bytes become 3 and 2
  // units, giving UTF-16 records of 4 + 6 + 2 = 12 and 4 + 4 + 2 = 10 bytes, and UTF-8 records of
  // 10 and 9.
  const Case cases[] = {
      {"", u"", 6, 5},
      {"abc", u"abc", 12, 8},
      // Two-byte UTF-8 sequences.
      {"\xc3\xa9t\xc3\xa9", u"\x00e9t\x00e9", 12, 10},
      // A surrogate pair.
      {"\xf0\x9f\x98\x80", u"\xd83d\xde00", 10, 9},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.utf8);
    MinidumpFileWriter file_writer;
    auto stream = std::make_unique<TestStream>(
        static_cast<MinidumpStreamType>(0x1000), 0, 0);
    auto utf16 = std::make_unique<internal::MinidumpUTF16StringWriter>();
    utf16->SetUTF8(test_case.utf8);
    auto utf8 = std::make_unique<internal::MinidumpUTF8StringWriter>();
    utf8->SetUTF8(test_case.utf8);
    stream->AddChild(std::move(utf16));
    stream->AddChild(std::move(utf8));
    ASSERT_TRUE(file_writer.AddStream(std::move(stream)));
    StringFile file;
    ASSERT_TRUE(file_writer.WriteEverything(&file));
    const std::string& bytes = file.string();
    // The UTF-8 record follows the UTF-16 one, rounded up to 4 bytes. For the empty string 6
    // rounds up to 8, so the UTF-8 record sits at 52 and the file is 57 bytes.
    const size_t utf8_offset = 44 + ((test_case.utf16_size + 3) & ~3u);
    ASSERT_EQ(bytes.size(), utf8_offset + test_case.utf8_size);
    EXPECT_EQ(UTF16StringAt(bytes, 44), test_case.utf16);
    EXPECT_EQ(UTF8StringAt(bytes, utf8_offset), test_case.utf8);
  }
}

TEST(MinidumpStringListWriter, ListsItsStringsInOrder) {
  MinidumpFileWriter file_writer;
  auto stream = std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1000), 0, 0);
  auto empty_list = std::make_unique<
      internal::MinidumpStringListWriter<internal::MinidumpUTF8StringWriter>>();
  // An empty list reports that it is not useful, yet it is still added and written, as a 4-byte
  // count of 0.
  EXPECT_FALSE(empty_list->IsUseful());
  auto list = std::make_unique<
      internal::MinidumpStringListWriter<internal::MinidumpUTF8StringWriter>>();
  // The empty middle string still gets its own record and its own RVA.
  list->InitializeFromVector({"one", "", "three"});
  EXPECT_TRUE(list->IsUseful());
  auto* list_pointer = list.get();
  stream->AddChild(std::move(empty_list));
  stream->AddChild(std::move(list));
  ASSERT_TRUE(file_writer.AddStream(std::move(stream)));
  StringFile file;
  ASSERT_TRUE(file_writer.WriteEverything(&file));
  const std::string& bytes = file.string();

  // The empty list is 4 bytes holding 0, at 44.
  const auto* empty_record = RecordAt<MinidumpRVAList>(bytes, 44);
  ASSERT_TRUE(empty_record);
  EXPECT_EQ(empty_record->count, 0u);
  const auto* record = RecordAt<MinidumpRVAList>(bytes, 48);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->count, 3u);
  ASSERT_EQ(list_pointer->child_rvas().size(), 3u);
  const char* expected[] = {"one", "", "three"};
  for (size_t index = 0; index < 3; ++index) {
    // child_rvas() holds the same offsets as the written record, in the same order.
    EXPECT_EQ(record->children[index], list_pointer->child_rvas()[index]);
    EXPECT_EQ(UTF8StringAt(bytes, record->children[index]), expected[index]);
  }
  // The list record is a 4-byte count plus three 4-byte RVAs, 16 bytes in all, so the first string
  // starts at 48 + 16 = 64.
  EXPECT_EQ(record->children[0], 48u + 16u);
}

TEST(MinidumpSimpleStringDictionaryWriter, KeyByteOrderAndLastValueWins) {
  MinidumpFileWriter file_writer;
  auto stream = std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1000), 0, 0);
  auto dictionary = std::make_unique<MinidumpSimpleStringDictionaryWriter>();
  // A dictionary with no entries reports that it is not useful.
  EXPECT_FALSE(dictionary->IsUseful());
  // Key "a" is added twice; only the later value "second" is expected, so the record holds 4
  // entries, not 5.
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{
           {"a", "first"}, {"B", "b"}, {"ab", "x"}, {"a", "second"},
           {"\xc3\xa9", "high byte"}}) {
    auto entry = std::make_unique<MinidumpSimpleStringDictionaryEntryWriter>();
    entry->SetKeyValue(key, value);
    dictionary->AddEntry(std::move(entry));
  }
  EXPECT_TRUE(dictionary->IsUseful());
  stream->AddChild(std::move(dictionary));
  ASSERT_TRUE(file_writer.AddStream(std::move(stream)));
  StringFile file;
  ASSERT_TRUE(file_writer.WriteEverything(&file));
  const std::string& bytes = file.string();

  const auto* record = RecordAt<MinidumpSimpleStringDictionary>(bytes, 44);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->count, 4u);
  // Entries are sorted by raw key bytes: "B" (0x42) comes before "a" (0x61), a key comes before
  // any longer key it prefixes, and the key that begins with byte 0xc3 comes last.
  const char* keys[] = {"B", "a", "ab", "\xc3\xa9"};
  const char* values[] = {"b", "second", "x", "high byte"};
  RVA previous = 0;
  for (size_t index = 0; index < 4; ++index) {
    EXPECT_EQ(UTF8StringAt(bytes, record->entries[index].key), keys[index]);
    EXPECT_EQ(UTF8StringAt(bytes, record->entries[index].value), values[index]);
    // Strings follow the record in entry order, each key before its value.
    EXPECT_GT(record->entries[index].key, previous);
    EXPECT_GT(record->entries[index].value, record->entries[index].key);
    previous = record->entries[index].value;
  }
  // The record is a 4-byte count plus four entries of two 4-byte RVAs, 36 bytes in all, so the
  // first key string starts at 44 + 36 = 80.
  EXPECT_EQ(record->entries[0].key, 44u + 4 + 4 * 8);
}

TEST(MinidumpByteArrayWriter, LengthAndBytesWithoutTerminator) {
  MinidumpFileWriter file_writer;
  auto stream = std::make_unique<TestStream>(
      static_cast<MinidumpStreamType>(0x1000), 0, 0);
  auto empty = std::make_unique<MinidumpByteArrayWriter>();
  auto array = std::make_unique<MinidumpByteArrayWriter>();
  // The data begins and ends with zero bytes; all five must come back, so nothing is trimmed or
  // treated as a terminator.
  const uint8_t data[] = {0, 1, 2, 0xff, 0};
  array->set_data(data, sizeof(data));
  stream->AddChild(std::move(empty));
  stream->AddChild(std::move(array));
  ASSERT_TRUE(file_writer.AddStream(std::move(stream)));
  StringFile file;
  ASSERT_TRUE(file_writer.WriteEverything(&file));
  const std::string& bytes = file.string();
  // Each array is a 4-byte length followed by its bytes, with no terminator: the empty one fills
  // 44..48 and the five-byte one fills 48..57.
  ASSERT_EQ(bytes.size(), 44u + 4 + 4 + 5);
  EXPECT_TRUE(ByteArrayAt(bytes, 44).empty());
  EXPECT_EQ(ByteArrayAt(bytes, 48),
            std::vector<uint8_t>(data, data + sizeof(data)));
}

TEST(MinidumpWriterUtil, AssignTimeT) {
  struct Case {
    time_t in;
    uint32_t out;
    bool warns;
  };
  // Only the low 32 bits are kept: -1 becomes 0xffffffff and 0x100000005 becomes 5, both with a
  // warning, while 0xffffffff fits and logs nothing. These cases assume a 64-bit time_t.
  const Case cases[] = {
      {0, 0, false},
      {0x7fffffff, 0x7fffffff, false},
      {0xffffffff, 0xffffffff, false},
      {-1, 0xffffffff, true},
      {0x100000005, 5, true},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.in);
    uint32_t out = 0;
    LogCapture log;
    internal::MinidumpWriterUtil::AssignTimeT(&out, test_case.in);
    const std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(out, test_case.out);
    ASSERT_EQ(messages.size(), test_case.warns ? 1u : 0u);
    if (test_case.warns) {
      // The warning prints the input as a signed decimal, which matches std::to_string of the
      // time_t.
      EXPECT_NE(messages[0].find("timestamp " + std::to_string(test_case.in) +
                                 " out of range"),
                std::string::npos)
          << messages[0];
    }
  }
}

TEST(MinidumpWriterUtil, AssignUTF8ToUTF16TruncatesWithWarning) {
  char16_t destination[4];
  // Filling the buffer with 0xff bytes means the u16string comparisons pass only if the call wrote
  // a terminator.
  memset(destination, 0xff, sizeof(destination));
  LogCapture log;
  // Four units hold three characters plus the terminator, so "abcdef" is cut to "abc" and a
  // warning names both lengths.
  internal::MinidumpWriterUtil::AssignUTF8ToUTF16(destination, 4, "abcdef");
  const std::vector<std::string> messages = log.Messages();
  EXPECT_EQ(std::u16string(destination), u"abc");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("string abcdef UTF-16 length 6 will be truncated "
                             "to UTF-16 length 3"),
            std::string::npos)
      << messages[0];

  LogCapture quiet;
  // Three characters fit exactly next to the terminator, so no warning is logged.
  internal::MinidumpWriterUtil::AssignUTF8ToUTF16(destination, 4, "xyz");
  EXPECT_TRUE(quiet.Messages().empty());
  EXPECT_EQ(std::u16string(destination), u"xyz");
}

TEST(MinidumpWriterUtil, LossyConversionWarns) {
  LogCapture log;
  // The 0xff byte is not valid UTF-8; the result still has 2 units with 'a' first, and one warning
  // is logged.
  const std::u16string converted =
      internal::MinidumpWriterUtil::ConvertUTF8ToUTF16("a\xff");
  const std::vector<std::string> messages = log.Messages();
  EXPECT_EQ(converted.size(), 2u);
  EXPECT_EQ(converted[0], u'a');
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("cannot be converted to UTF-16 losslessly"),
            std::string::npos);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
