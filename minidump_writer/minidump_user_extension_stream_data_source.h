// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_USER_EXTENSION_STREAM_DATA_SOURCE_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_USER_EXTENSION_STREAM_DATA_SOURCE_H_

#include <stddef.h>
#include <stdint.h>

#include "minidump_format/minidump_format.h"

namespace wrenfold {

// The source of one extension stream that the embedding code adds to a
// minidump. Its bytes are asked for only while the file is written.
class MinidumpUserExtensionStreamDataSource {
 public:
  // Receives the contents, in one or more pieces.
  class Delegate {
   public:
    // |data| holds |size| bytes valid only during the call. Returns false
    // when the piece could not be written.
    virtual bool ExtensionStreamDataSourceRead(const void* data,
                                               size_t size) = 0;

   protected:
    ~Delegate() {}
  };

  explicit MinidumpUserExtensionStreamDataSource(uint32_t stream_type)
      : stream_type_(static_cast<MinidumpStreamType>(stream_type)) {}
  MinidumpUserExtensionStreamDataSource(
      const MinidumpUserExtensionStreamDataSource&) = delete;
  MinidumpUserExtensionStreamDataSource& operator=(
      const MinidumpUserExtensionStreamDataSource&) = delete;
  virtual ~MinidumpUserExtensionStreamDataSource() {}

  MinidumpStreamType stream_type() const { return stream_type_; }

  // The number of bytes ReadContents() will pass on.
  virtual size_t ContentsSize() = 0;

  // Passes exactly ContentsSize() bytes to |delegate|. Returns false if the
  // delegate refused a piece or the contents could not be produced.
  virtual bool ReadContents(Delegate* delegate) = 0;

 private:
  MinidumpStreamType stream_type_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_USER_EXTENSION_STREAM_DATA_SOURCE_H_
