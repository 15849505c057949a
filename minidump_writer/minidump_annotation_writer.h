// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_ANNOTATION_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_ANNOTATION_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_writer/minidump_byte_array_writer.h"
#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_string_writer.h"
#include "minidump_writer/minidump_writable.h"
#include "snapshot/annotation_snapshot.h"

namespace wrenfold {

// One typed annotation. Its record is written by the list; the object
// places the name and the value bytes.
class MinidumpAnnotationWriter final : public internal::MinidumpWritable {
 public:
  MinidumpAnnotationWriter();
  MinidumpAnnotationWriter(const MinidumpAnnotationWriter&) = delete;
  MinidumpAnnotationWriter& operator=(const MinidumpAnnotationWriter&) = delete;
  ~MinidumpAnnotationWriter() override;

  // Copies the snapshot's name, type and value; call it while mutable, before Freeze.
  void InitializeFromSnapshot(const AnnotationSnapshot& snapshot);

  // Stores name as a UTF-8 string and a copy of data as the value bytes; reserved is set to 0.
  void InitializeWithData(const std::string& name,
                          uint16_t type,
                          const std::vector<uint8_t>& data);

  // Valid after layout.
  const MinidumpAnnotation* minidump_annotation() const { return &annotation_; }

 protected:
  // Registers annotation_'s name and value fields to receive the children's RVAs.
  bool Freeze() override;
  // Returns 0: the record is sized and written by the owning list, not here.
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // The record the list writes verbatim; its name and value RVAs are filled in through the
  // registration done in Freeze.
  MinidumpAnnotation annotation_;
  // Child that writes the name string.
  internal::MinidumpUTF8StringWriter name_;
  // Child that writes the value as a length-prefixed byte array, which may be empty.
  MinidumpByteArrayWriter value_;
};

// A MinidumpAnnotationList.
class MinidumpAnnotationListWriter final : public internal::MinidumpWritable {
 public:
  MinidumpAnnotationListWriter();
  MinidumpAnnotationListWriter(const MinidumpAnnotationListWriter&) = delete;
  MinidumpAnnotationListWriter& operator=(const MinidumpAnnotationListWriter&) =
      delete;
  ~MinidumpAnnotationListWriter() override;

  // One writer per annotation, in order.
  void InitializeFromList(const std::vector<AnnotationSnapshot>& list);

  // Takes ownership of the writer; must be called while mutable, since the count is fixed at
  // Freeze.
  void AddObject(std::unique_ptr<MinidumpAnnotationWriter> annotation_writer);

  // Whether the list has an object.
  bool IsUseful() const { return !objects_.empty(); }

 protected:
  // Fails when there are more than UINT32_MAX objects.
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Header whose count is filled in by Freeze and written first by WriteObject.
  std::unique_ptr<MinidumpAnnotationList> minidump_list_;
  // Owned annotation writers, in the order their records are written after the header.
  std::vector<std::unique_ptr<MinidumpAnnotationWriter>> objects_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_ANNOTATION_WRITER_H_
