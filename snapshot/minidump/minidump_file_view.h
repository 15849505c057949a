// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_FILE_VIEW_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_FILE_VIEW_H_

#include <stddef.h>
#include <stdint.h>

#include <string.h>

#include <vector>

#include "minidump_format/minidump_format.h"
#include "util/file/file_reader.h"

namespace wrenfold {
namespace internal {

// The one door through which the minidump reader reads its file. A minidump
// read back from the database is outside input, so every read is checked
// against the file's size (in overflow-checked 64-bit arithmetic) before
// anything is read or allocated, and the total of all reads is bounded by a
// small multiple of the file's size, so that records pointing many times at
// the same bytes cannot make the reader allocate without bound. A refused
// read logs one error line and returns false. The records' contents are not
// validated here; that is the callers' job.
class MinidumpFileView {
 public:
  // A well-formed file reads each of its bytes at most twice (thread stacks
  // are referred to by the thread and by the memory list); allow some more.
  static constexpr uint64_t kReadBudgetFileSizes = 4;

  MinidumpFileView();
  MinidumpFileView(const MinidumpFileView&) = delete;
  MinidumpFileView& operator=(const MinidumpFileView&) = delete;
  ~MinidumpFileView();

  // Learns the size of |file_reader|'s file by seeking to its end. The reader
  // is not owned and must outlive the view. Returns false if it cannot seek
  // (the file layer logs why).
  bool Initialize(FileReaderInterface* file_reader);

  // Lowers the read budget to at most |limit| bytes in all, for a reader that
  // wants only a small part of a file that may be large or damaged.
  void LimitReadBudget(uint64_t limit) {
    if (limit < read_budget_) {
      read_budget_ = limit;
      read_limit_ = limit;
    }
  }

  // The file's size in bytes.
  uint64_t file_size() const { return file_size_; }

  // Whether |size| bytes at |offset| lie inside the file. Does not log.
  bool Contains(uint64_t offset, uint64_t size) const;

  // Reads exactly |size| bytes at |offset| into |data|. Fails when the range
  // leaves the file or exceeds the read budget.
  bool ReadAt(uint64_t offset, void* data, size_t size);

  // As ReadAt, into |bytes|, which is resized to |size| only once the range
  // has been checked.
  bool ReadBytesAt(uint64_t offset, uint64_t size, std::vector<uint8_t>* bytes);

  // Reads the bytes that |location| describes.
  bool ReadLocation(const MINIDUMP_LOCATION_DESCRIPTOR& location,
                    std::vector<uint8_t>* bytes) {
    return ReadBytesAt(location.Rva, location.DataSize, bytes);
  }

  // Reads a 32-bit byte count at |offset| and then that many bytes, which
  // follow it, into |bytes| (the layout of minidump strings and byte arrays).
  // The count is checked against the file like any read; the bytes are not
  // interpreted.
  bool ReadLengthPrefixedBytesAt(uint64_t offset, std::vector<uint8_t>* bytes);

  // Reads one fixed-size record at |offset|.
  template <typename T>
  bool ReadRecordAt(uint64_t offset, T* record) {
    return ReadAt(offset, record, sizeof(*record));
  }

  // Whether the bytes after a counted list's entries, up to the end of its
  // location, are allowed. The writer makes lists exactly as long as their
  // entries; readers of other writers' files tolerate padding in some lists.
  enum class TrailingBytes { kRefused, kAllowed };

  // Where the entries of a counted list lie.
  struct CountedList {
    uint32_t count;           // number of entries
    uint64_t entries_offset;  // file offset of the first entry
    uint64_t entry_size;      // bytes per entry

    uint64_t EntryOffset(uint32_t index) const {
      return entries_offset + static_cast<uint64_t>(index) * entry_size;
    }
  };

  // Reads the header of a list in the shape the format uses for most of its
  // lists: a 32-bit count at the start of |location|, then that many entries
  // of |entry_size| bytes. The one bound of every such list is checked here:
  // the location lies inside the file, holds the count, and holds |count|
  // entries (exactly, or with bytes left over when |trailing| allows), in
  // 64-bit arithmetic. Logs "|name| size mismatch" when not. Only the count
  // is read; the entries are neither read nor validated.
  bool ReadCountedListAt(const MINIDUMP_LOCATION_DESCRIPTOR& location,
                         uint64_t entry_size,
                         TrailingBytes trailing,
                         const char* name,
                         CountedList* list);

  // As ReadCountedListAt(), and then reads every entry as a |Entry| record,
  // in one read of all of them.
  template <typename Entry>
  bool ReadCountedEntriesAt(const MINIDUMP_LOCATION_DESCRIPTOR& location,
                            TrailingBytes trailing,
                            const char* name,
                            std::vector<Entry>* entries) {
    CountedList list;
    std::vector<uint8_t> bytes;
    if (!ReadCountedListAt(location, sizeof(Entry), trailing, name, &list) ||
        !ReadBytesAt(list.entries_offset, list.count * list.entry_size,
                     &bytes)) {
      return false;
    }
    entries->resize(list.count);
    if (!bytes.empty()) {
      memcpy(entries->data(), bytes.data(), bytes.size());
    }
    return true;
  }

 private:
  // Whether |size| bytes at |offset| lie inside the file and within the read
  // budget; logs the reason when not. Consumes nothing of the budget.
  bool CheckRead(uint64_t offset, uint64_t size) const;

  FileReaderInterface* file_reader_;  // not owned
  uint64_t file_size_;
  uint64_t read_budget_;  // bytes that may still be read
  uint64_t read_limit_;   // set by LimitReadBudget(), 0 without
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_FILE_VIEW_H_
