// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/test_util/minidump_file_test_util.h"

#include <string.h>

#include "minidump_writer/minidump_file_writer.h"
#include "util/file/string_file.h"

namespace wrenfold {
namespace test {

// Checks the range as size > file.size() - offset only after offset <= file.size() holds, so
// offset + size is never computed and cannot wrap. For a 100-byte file, offset 96 and size 8 fail
// because 8 > 4, while offset 100 with size 0 passes and returns the end pointer.
const void* BytesAt(const std::string& file, uint64_t offset, uint64_t size) {
  if (offset > file.size() || size > file.size() - offset) {
    ADD_FAILURE() << "range " << offset << "+" << size << " beyond file of "
                  << file.size();
    return nullptr;
  }
  return file.data() + offset;
}

const MINIDUMP_HEADER* Header(const std::string& file) {
  const auto* header = RecordAt<MINIDUMP_HEADER>(file, 0);
  if (!header)
    return nullptr;
  // A wrong signature or version only records a failure; the header is still returned so later
  // checks keep running.
  EXPECT_EQ(header->Signature, MINIDUMP_SIGNATURE);
  EXPECT_EQ(header->Version, MINIDUMP_VERSION);
  return header;
}

std::vector<MINIDUMP_DIRECTORY> Directory(const std::string& file) {
  std::vector<MINIDUMP_DIRECTORY> directory;
  const MINIDUMP_HEADER* header = Header(file);
  // With no streams, StreamDirectoryRva is never read, so it may hold any value.
  if (!header || header->NumberOfStreams == 0)
    return directory;
  // The count is widened to 64 bits before the multiply, so a huge NumberOfStreams gives an
  // out-of-range size that BytesAt rejects instead of a wrapped small one.
  const auto* entries = static_cast<const MINIDUMP_DIRECTORY*>(
      BytesAt(file,
              header->StreamDirectoryRva,
              uint64_t{header->NumberOfStreams} * sizeof(MINIDUMP_DIRECTORY)));
  // When the table runs past the file, BytesAt has already failed the test and the result stays
  // empty.
  if (entries)
    directory.assign(entries, entries + header->NumberOfStreams);
  return directory;
}

std::vector<uint32_t> StreamTypes(const std::string& file) {
  std::vector<uint32_t> types;
  for (const MINIDUMP_DIRECTORY& entry : Directory(file))
    types.push_back(entry.StreamType);
  return types;
}

const MINIDUMP_DIRECTORY* FindStream(const std::string& file, uint32_t type) {
  const MINIDUMP_HEADER* header = Header(file);
  if (!header)
    return nullptr;
  // Entries are read one at a time, so the first entry of |type| wins and the walk stops at the
  // first entry outside the file. The returned pointer points into |file| and is valid only while
  // that string is unchanged.
  for (uint32_t index = 0; index < header->NumberOfStreams; ++index) {
    const auto* entry = RecordAt<MINIDUMP_DIRECTORY>(
        file,
        header->StreamDirectoryRva + uint64_t{index} * sizeof(MINIDUMP_DIRECTORY));
    if (!entry)
      return nullptr;
    if (entry->StreamType == type)
      return entry;
  }
  return nullptr;
}

std::u16string UTF16StringAt(const std::string& file, RVA rva) {
  const auto* string = RecordAt<MINIDUMP_STRING>(file, rva);
  if (!string)
    return std::u16string();
  // Length counts bytes of UTF-16 text, not characters, and excludes the 2-byte terminator that
  // follows the text.
  EXPECT_EQ(string->Length % 2, 0u);
  const auto* text = static_cast<const char*>(
      BytesAt(file, uint64_t{rva} + 4, uint64_t{string->Length} + 2));
  if (!text)
    return std::u16string();
  std::u16string result(string->Length / 2, u'\0');
  // memcpy is used because the text inside the file string need not be aligned for char16_t.
  memcpy(result.data(), text, string->Length);
  char16_t terminator;
  memcpy(&terminator, text + string->Length, 2);
  EXPECT_EQ(terminator, 0);
  return result;
}

std::string UTF8StringAt(const std::string& file, RVA rva) {
  const auto* string = RecordAt<MinidumpUTF8String>(file, rva);
  if (!string)
    return std::string();
  const auto* text = static_cast<const char*>(
      BytesAt(file, uint64_t{rva} + 4, uint64_t{string->Length} + 1));
  if (!text)
    return std::string();
  EXPECT_EQ(text[string->Length], '\0');
  return std::string(text, string->Length);
}

std::map<std::string, std::string> DictionaryAt(
    const std::string& file,
    const MINIDUMP_LOCATION_DESCRIPTOR& location) {
  std::map<std::string, std::string> map;
  const auto* dictionary =
      RecordAtLocation<MinidumpSimpleStringDictionary>(file, location);
  // An all-zero descriptor means no dictionary and gives an empty map without a failure.
  if (!dictionary)
    return map;
  EXPECT_EQ(location.DataSize,
            4 + dictionary->count * sizeof(MinidumpSimpleStringDictionaryEntry));
  // The DataSize mismatch above only records a failure, so the entry array is bounds-checked
  // separately before it is indexed.
  if (!BytesAt(file, location.Rva,
               4 + uint64_t{dictionary->count} *
                       sizeof(MinidumpSimpleStringDictionaryEntry))) {
    return map;
  }
  std::string previous_key;
  for (uint32_t index = 0; index < dictionary->count; ++index) {
    const std::string key = UTF8StringAt(file, dictionary->entries[index].key);
    if (index > 0) {
      // Strictly ascending keys make a duplicate fail here; map[key] then keeps the later value.
      EXPECT_LT(previous_key, key);
    }
    map[key] = UTF8StringAt(file, dictionary->entries[index].value);
    previous_key = key;
  }
  return map;
}

std::vector<uint8_t> ByteArrayAt(const std::string& file, RVA rva) {
  const auto* array = RecordAt<MinidumpByteArray>(file, rva);
  if (!array)
    return std::vector<uint8_t>();
  const auto* data = static_cast<const uint8_t*>(
      BytesAt(file, uint64_t{rva} + 4, array->length));
  if (!data)
    return std::vector<uint8_t>();
  return std::vector<uint8_t>(data, data + array->length);
}

std::string WriteMinidumpOf(const ProcessSnapshot& snapshot, bool allow_seek) {
  MinidumpFileWriter writer;
  writer.InitializeFromSnapshot(&snapshot);
  StringFile file;
  // A failed write only fails the test; whatever bytes were already written are still returned.
  EXPECT_TRUE(writer.WriteMinidump(&file, allow_seek));
  return file.string();
}

}  // namespace test
}  // namespace wrenfold
