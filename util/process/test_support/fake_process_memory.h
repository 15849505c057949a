// Copyright 2026 The Wrenfold Authors
//
// A process's memory made up in a test: sparse segments of known bytes,
// holes between them, and optionally short reads. For testing code that reads
// a client's memory where no real client of that shape can run (32-bit
// clients, hostile or truncated structures).

#ifndef WRENFOLD_UTIL_PROCESS_TEST_SUPPORT_FAKE_PROCESS_MEMORY_H_
#define WRENFOLD_UTIL_PROCESS_TEST_SUPPORT_FAKE_PROCESS_MEMORY_H_

#include <sys/types.h>

#include <map>
#include <string>

#include "protocol/address_types.h"
#include "util/process/process_memory.h"

namespace wrenfold {
namespace test {

class FakeProcessMemory final : public ProcessMemory {
 public:
  FakeProcessMemory();
  FakeProcessMemory(const FakeProcessMemory&) = delete;
  FakeProcessMemory& operator=(const FakeProcessMemory&) = delete;
  ~FakeProcessMemory() override;

  // Makes |bytes| readable at |base|. Segments must not overlap (checked);
  // segments that touch read as one run.
  void AddSegment(VMAddress base, std::string bytes);
  void AddSegment(VMAddress base, const void* data, size_t size);

  // Makes the bytes of |value| readable at |address|, e.g. a 32-bit record.
  template <typename T>
  void AddValue(VMAddress address, const T& value) {
    AddSegment(address, &value, sizeof(value));
  }

  // Every ReadUpTo() returns at most |size| bytes (0: no limit), as a reader
  // that delivers memory in pieces would.
  void set_max_read_size(size_t size) { max_read_size_ = size; }

  // What ReadUpTo() returns at an address in a hole: -1 (the default, as a
  // failed read of an unmapped page; logged like one) or 0 (nothing
  // readable there).
  void set_hole_result(ssize_t result) { hole_result_ = result; }

  // How many times ReadUpTo() has been called.
  size_t read_count() const { return read_count_; }

  // Reads the run of segment bytes starting at |address|, up to |size|, the
  // end of the run, and the short-read limit.
  ssize_t ReadUpTo(VMAddress address,
                   size_t size,
                   void* buffer) const override;

 private:
  std::map<VMAddress, std::string> segments_;  // base → bytes
  size_t max_read_size_;
  ssize_t hole_result_;
  mutable size_t read_count_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_PROCESS_TEST_SUPPORT_FAKE_PROCESS_MEMORY_H_
