// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_RVA_LIST_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_RVA_LIST_WRITER_H_

#include <stddef.h>

#include <memory>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {
namespace internal {

// A MinidumpRVAList: a count and the offsets of the children, which follow
// the list in the file.
class MinidumpRVAListWriter : public MinidumpWritable {
 public:
  MinidumpRVAListWriter(const MinidumpRVAListWriter&) = delete;
  MinidumpRVAListWriter& operator=(const MinidumpRVAListWriter&) = delete;
  ~MinidumpRVAListWriter() override;

  // Appends a child, owned by the list.
  void AddChild(std::unique_ptr<MinidumpWritable> child);

  bool IsEmpty() const { return children_.empty(); }

  // Filled by the layout; one per child.
  const std::vector<RVA>& child_rvas() const { return child_rvas_; }

 protected:
  MinidumpRVAListWriter();

  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  std::unique_ptr<MinidumpRVAList> rva_list_base_;
  std::vector<std::unique_ptr<MinidumpWritable>> children_;
  std::vector<RVA> child_rvas_;  // sized at freeze, then never moved
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_RVA_LIST_WRITER_H_
