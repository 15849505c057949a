// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_byte_array_writer.h"

#include <limits>

#include "base/logging.h"
#include "util/file/file_writer.h"

namespace wrenfold {

MinidumpByteArrayWriter::MinidumpByteArrayWriter()
    : minidump_array_(new MinidumpByteArray()), data_() {}

MinidumpByteArrayWriter::~MinidumpByteArrayWriter() {}

bool MinidumpByteArrayWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  // The length is captured here, so the data must be set before Freeze for the written header to
  // match the bytes.
  const size_t size = data_.size();
  // Sizes above UINT32_MAX do not fit the 32-bit length field, so Freeze logs and fails instead of
  // truncating.
  if (size > std::numeric_limits<uint32_t>::max()) {
    LOG(ERROR) << "data size " << size << " is out of range";
    return false;
  }
  minidump_array_->length = static_cast<uint32_t>(size);
  return true;
}

size_t MinidumpByteArrayWriter::SizeOfObject() {
  // For example, 5 bytes take sizeof(MinidumpByteArray) + 5, with no padding or terminator
  // counted.
  return sizeof(*minidump_array_) + data_.size();
}

bool MinidumpByteArrayWriter::WriteObject(FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({minidump_array_.get(), sizeof(*minidump_array_)});
  // Empty data writes only the header, giving a zero-length array.
  if (!data_.empty())
    iovecs.push_back({data_.data(), data_.size()});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
