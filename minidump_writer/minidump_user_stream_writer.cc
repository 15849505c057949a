// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_user_stream_writer.h"

#include "base/logging.h"
#include "minidump_writer/minidump_user_extension_stream_data_source.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/user_minidump_stream.h"
#include "util/file/file_writer.h"

namespace wrenfold {

namespace {

// Passes pieces to a file writer, refusing any byte beyond |expected| bytes:
// the layout already placed everything after the stream on that size, so
// contents of another size would corrupt the rest of the file.
class BoundedContentsSink {
 public:
  // |remaining_| counts down from the size that layout reserved for the stream.
  BoundedContentsSink(FileWriterInterface* writer, size_t expected)
      : writer_(writer), remaining_(expected) {}

  bool Write(const void* data, size_t size) {
    // An oversize piece is refused whole, with none of it written.
    if (size > remaining_) {
      LOG(ERROR) << "user stream contents exceed their size";
      return false;
    }
    remaining_ -= size;
    // Zero-length pieces are accepted without calling the file writer.
    return size == 0 || writer_->Write(data, size);
  }

  // Whether exactly the expected number of bytes went out.
  bool Complete() const {
    // Checked after the source is done, so contents that stop early fail the write too.
    if (remaining_ != 0) {
      LOG(ERROR) << "user stream contents short by " << remaining_ << " bytes";
      return false;
    }
    return true;
  }

 private:
  FileWriterInterface* writer_;  // weak
  size_t remaining_;
};

// Contents from a memory snapshot (none: zero bytes).
class SnapshotContentsWriter final
    : public MinidumpUserStreamWriter::ContentsWriter,
      public MemorySnapshot::Delegate {
 public:
  explicit SnapshotContentsWriter(const MemorySnapshot* snapshot)
      : snapshot_(snapshot), sink_(nullptr) {}
  SnapshotContentsWriter(const SnapshotContentsWriter&) = delete;
  SnapshotContentsWriter& operator=(const SnapshotContentsWriter&) = delete;

  bool WriteContents(FileWriterInterface* writer) override {
    // A stream with no memory writes nothing, matching GetSize's zero.
    if (!snapshot_)
      return true;
    // The sink lives only for this call; |sink_| is cleared afterwards so no pointer to it
    // remains.
    BoundedContentsSink sink(writer, GetSize());
    sink_ = &sink;
    const bool result = snapshot_->Read(this);
    sink_ = nullptr;
    // Both must hold: the snapshot read succeeded and exactly GetSize() bytes went out.
    return result && sink.Complete();
  }

  size_t GetSize() const override { return snapshot_ ? snapshot_->Size() : 0; }

  // Called only from inside Read, while |sink_| points to the live sink.
  bool MemorySnapshotDelegateRead(void* data, size_t size) override {
    return sink_->Write(data, size);
  }

 private:
  const MemorySnapshot* snapshot_;  // weak
  BoundedContentsSink* sink_;       // weak, set only while writing
};

// Contents from the embedding code's data source.
class ExtensionStreamContentsWriter final
    : public MinidumpUserStreamWriter::ContentsWriter,
      public MinidumpUserExtensionStreamDataSource::Delegate {
 public:
  explicit ExtensionStreamContentsWriter(
      std::unique_ptr<MinidumpUserExtensionStreamDataSource> data_source)
      : data_source_(std::move(data_source)), sink_(nullptr) {}
  ExtensionStreamContentsWriter(const ExtensionStreamContentsWriter&) = delete;
  ExtensionStreamContentsWriter& operator=(
      const ExtensionStreamContentsWriter&) = delete;

  bool WriteContents(FileWriterInterface* writer) override {
    // GetSize is asked again here, so ContentsSize must return the same value it gave during
    // layout, or the sink rejects the contents.
    BoundedContentsSink sink(writer, GetSize());
    sink_ = &sink;
    const bool result = data_source_->ReadContents(this);
    sink_ = nullptr;
    return result && sink.Complete();
  }

  size_t GetSize() const override { return data_source_->ContentsSize(); }

  // Reached only while ReadContents runs, when |sink_| is set.
  bool ExtensionStreamDataSourceRead(const void* data, size_t size) override {
    return sink_->Write(data, size);
  }

 private:
  std::unique_ptr<MinidumpUserExtensionStreamDataSource> data_source_;
  BoundedContentsSink* sink_;  // weak, set only while writing
};

}  // namespace

MinidumpUserStreamWriter::MinidumpUserStreamWriter()
    : contents_writer_(), stream_type_() {}

MinidumpUserStreamWriter::~MinidumpUserStreamWriter() {}

void MinidumpUserStreamWriter::InitializeFromSnapshot(
    const UserMinidumpStream* stream) {
  DCHECK_EQ(state(), kStateMutable);
  // The snapshot's numeric type is used as the stream type as it is.
  stream_type_ = static_cast<MinidumpStreamType>(stream->stream_type());
  // |stream->memory()| may be null, which gives an empty stream.
  contents_writer_ = std::make_unique<SnapshotContentsWriter>(stream->memory());
}

void MinidumpUserStreamWriter::InitializeFromUserExtensionStream(
    std::unique_ptr<MinidumpUserExtensionStreamDataSource> data_source) {
  DCHECK_EQ(state(), kStateMutable);
  // The type is read before |data_source| is moved into the contents writer.
  stream_type_ = data_source->stream_type();
  contents_writer_ =
      std::make_unique<ExtensionStreamContentsWriter>(std::move(data_source));
}

MinidumpStreamType MinidumpUserStreamWriter::StreamType() const {
  return stream_type_;
}

bool MinidumpUserStreamWriter::Freeze() {
  // One of the two Initialize methods must have been called before freezing.
  CHECK(contents_writer_);
  return MinidumpStreamWriter::Freeze();
}

// The stream is exactly the contents, with no header of its own.
size_t MinidumpUserStreamWriter::SizeOfObject() {
  return contents_writer_->GetSize();
}

bool MinidumpUserStreamWriter::WriteObject(FileWriterInterface* file_writer) {
  // Fails when the source fails or produces a size other than GetSize().
  return contents_writer_->WriteContents(file_writer);
}

}  // namespace wrenfold
