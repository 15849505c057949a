// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_string_writer.h"

#include <limits>

#include "base/logging.h"
#include "minidump_writer/minidump_writer_util.h"
#include "util/file/file_writer.h"

namespace wrenfold {
namespace internal {

// The record header is value-initialized, so its Length stays zero until Freeze stores the byte
// count.
template <typename Traits>
MinidumpStringWriter<Traits>::MinidumpStringWriter()
    : string_base_(new MinidumpStringType()), string_() {}

template <typename Traits>
MinidumpStringWriter<Traits>::~MinidumpStringWriter() {}

// Length counts bytes, not code units. A UTF-16 "abc" gives 3 × 2 = 6, while SizeOfObject reports
// the header plus 8 bytes because it includes the terminator. Freeze fails if StoreCount fails.
template <typename Traits>
bool MinidumpStringWriter<Traits>::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;

  // The terminator is written but not counted.
  const size_t string_bytes = string_.size() * sizeof(string_[0]);
  return StoreCount(string_bytes, "string_bytes", &string_base_->Length);
}

// This must equal the bytes WriteObject emits: the header, every code unit and one zero unit.
template <typename Traits>
size_t MinidumpStringWriter<Traits>::SizeOfObject() {
  return sizeof(*string_base_) + (string_.size() + 1) * sizeof(string_[0]);
}

// The header and the text go out in one vectored write, one directly after the other.
template <typename Traits>
bool MinidumpStringWriter<Traits>::WriteObject(
    FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({string_base_.get(), sizeof(*string_base_)});
  // c_str() supplies the terminating zero code unit.
  iovecs.push_back({string_.c_str(), (string_.size() + 1) * sizeof(string_[0])});
  return file_writer->WriteIoVec(&iovecs);
}

// The template members are defined in this file, so these explicit instantiations supply the code
// for the UTF-16 and UTF-8 writers.
template class MinidumpStringWriter<MinidumpStringWriterUTF16Traits>;
template class MinidumpStringWriter<MinidumpStringWriterUTF8Traits>;

MinidumpUTF16StringWriter::~MinidumpUTF16StringWriter() {}

// The conversion happens here, when the text is set. The size of the stored UTF-16 text, not of
// the UTF-8 input, later sets Length.
void MinidumpUTF16StringWriter::SetUTF8(const std::string& string_utf8) {
  set_string(MinidumpWriterUtil::ConvertUTF8ToUTF16(string_utf8));
}

MinidumpUTF8StringWriter::~MinidumpUTF8StringWriter() {}

}  // namespace internal
}  // namespace wrenfold
