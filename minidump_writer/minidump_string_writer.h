// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_STRING_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_STRING_WRITER_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_rva_list_writer.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {
namespace internal {

// A MINIDUMP_STRING: UTF-16 text.
struct MinidumpStringWriterUTF16Traits {
  using StringType = std::u16string;
  using MinidumpStringType = MINIDUMP_STRING;
};

// A MinidumpUTF8String: UTF-8 bytes, not validated.
struct MinidumpStringWriterUTF8Traits {
  using StringType = std::string;
  using MinidumpStringType = MinidumpUTF8String;
};

// A length-prefixed string record: the byte count, the text and one zero
// code unit that is not counted.
template <typename Traits>
class MinidumpStringWriter : public MinidumpWritable {
 public:
  MinidumpStringWriter(const MinidumpStringWriter&) = delete;
  MinidumpStringWriter& operator=(const MinidumpStringWriter&) = delete;
  ~MinidumpStringWriter() override;

 protected:
  using MinidumpStringType = typename Traits::MinidumpStringType;
  using StringType = typename Traits::StringType;

  MinidumpStringWriter();

  bool Freeze() override;
  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

  void set_string(const StringType& string) { string_.assign(string); }
  const StringType& string() const { return string_; }

 private:
  std::unique_ptr<MinidumpStringType> string_base_;
  StringType string_;
};

class MinidumpUTF16StringWriter final
    : public MinidumpStringWriter<MinidumpStringWriterUTF16Traits> {
 public:
  MinidumpUTF16StringWriter() {}
  MinidumpUTF16StringWriter(const MinidumpUTF16StringWriter&) = delete;
  MinidumpUTF16StringWriter& operator=(const MinidumpUTF16StringWriter&) =
      delete;
  ~MinidumpUTF16StringWriter() override;

  // Stores the UTF-16 conversion of |string_utf8| (warning if it is lossy).
  void SetUTF8(const std::string& string_utf8);

  using MinidumpStringWriter::set_string;
  using MinidumpStringWriter::string;
};

class MinidumpUTF8StringWriter final
    : public MinidumpStringWriter<MinidumpStringWriterUTF8Traits> {
 public:
  MinidumpUTF8StringWriter() {}
  MinidumpUTF8StringWriter(const MinidumpUTF8StringWriter&) = delete;
  MinidumpUTF8StringWriter& operator=(const MinidumpUTF8StringWriter&) =
      delete;
  ~MinidumpUTF8StringWriter() override;

  // Stores the bytes unchanged.
  void SetUTF8(const std::string& string_utf8) { set_string(string_utf8); }

  const std::string& UTF8() const { return string(); }
};

// An RVA list whose children are strings of one kind.
template <typename MinidumpStringWriterType>
class MinidumpStringListWriter final : public MinidumpRVAListWriter {
 public:
  MinidumpStringListWriter() {}
  MinidumpStringListWriter(const MinidumpStringListWriter&) = delete;
  MinidumpStringListWriter& operator=(const MinidumpStringListWriter&) =
      delete;
  ~MinidumpStringListWriter() override {}

  // Adds one string per element, in order.
  void InitializeFromVector(const std::vector<std::string>& vector) {
    for (const std::string& string : vector)
      AddStringUTF8(string);
  }

  void AddStringUTF8(const std::string& string_utf8) {
    auto string_writer = std::make_unique<MinidumpStringWriterType>();
    string_writer->SetUTF8(string_utf8);
    AddChild(std::move(string_writer));
  }

  // Whether any string was added.
  bool IsUseful() const { return !IsEmpty(); }
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_STRING_WRITER_H_
