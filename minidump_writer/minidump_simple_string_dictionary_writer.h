// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_SIMPLE_STRING_DICTIONARY_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_SIMPLE_STRING_DICTIONARY_WRITER_H_

#include <stddef.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_string_writer.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {

// One key-value pair. Its record is written by the dictionary; the object
// itself only places the key and value strings.
class MinidumpSimpleStringDictionaryEntryWriter final
    : public internal::MinidumpWritable {
 public:
  MinidumpSimpleStringDictionaryEntryWriter();
  MinidumpSimpleStringDictionaryEntryWriter(
      const MinidumpSimpleStringDictionaryEntryWriter&) = delete;
  MinidumpSimpleStringDictionaryEntryWriter& operator=(
      const MinidumpSimpleStringDictionaryEntryWriter&) = delete;
  ~MinidumpSimpleStringDictionaryEntryWriter() override;

  void SetKeyValue(const std::string& key, const std::string& value);

  const std::string& Key() const { return key_.UTF8(); }

  // Its RVAs are valid once the tree has been laid out.
  const MinidumpSimpleStringDictionaryEntry*
  GetMinidumpSimpleStringDictionaryEntry() const {
    return &entry_;
  }

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MinidumpSimpleStringDictionaryEntry entry_;
  internal::MinidumpUTF8StringWriter key_;
  internal::MinidumpUTF8StringWriter value_;
};

// A MinidumpSimpleStringDictionary. Entries are kept and written in the byte
// order of their keys, so equal maps give equal bytes.
class MinidumpSimpleStringDictionaryWriter final
    : public internal::MinidumpWritable {
 public:
  MinidumpSimpleStringDictionaryWriter();
  MinidumpSimpleStringDictionaryWriter(
      const MinidumpSimpleStringDictionaryWriter&) = delete;
  MinidumpSimpleStringDictionaryWriter& operator=(
      const MinidumpSimpleStringDictionaryWriter&) = delete;
  ~MinidumpSimpleStringDictionaryWriter() override;

  // Adds one entry per pair.
  void InitializeFromMap(const std::map<std::string, std::string>& map);

  // Adds |entry|, replacing an earlier entry with the same key.
  void AddEntry(std::unique_ptr<MinidumpSimpleStringDictionaryEntryWriter> entry);

  // Whether the dictionary has an entry.
  bool IsUseful() const { return !entries_.empty(); }

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // std::string orders by unsigned byte values.
  std::map<std::string, std::unique_ptr<MinidumpSimpleStringDictionaryEntryWriter>>
      entries_;
  std::unique_ptr<MinidumpSimpleStringDictionary> simple_string_dictionary_base_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_SIMPLE_STRING_DICTIONARY_WRITER_H_
