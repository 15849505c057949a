// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_SIMPLE_ADDRESS_RANGE_BAG_H_
#define WRENFOLD_CLIENT_SIMPLE_ADDRESS_RANGE_BAG_H_

#include <stddef.h>
#include <stdint.h>


namespace wrenfold {

// A fixed table of address ranges an application asks to have captured, in
// the layout the handler reads. The handler does not capture them yet; the
// table exists so that the info structure's field has its type. Not
// thread-safe.
class SimpleAddressRangeBag {
 public:
  static constexpr size_t kNumEntries = 64;

  // One range; free when its size is 0.
  struct Entry {
    uint64_t base;  // first address of the range
    uint64_t size;  // byte count
  };

  SimpleAddressRangeBag() : entries_() {}
  SimpleAddressRangeBag(const SimpleAddressRangeBag&) = delete;
  SimpleAddressRangeBag& operator=(const SimpleAddressRangeBag&) = delete;

  // Adds [base, base + size) in the first free entry. False for an empty
  // range or a full table.
  bool Insert(const void* base, size_t size) {
    if (size == 0) {
      return false;
    }
    for (auto& entry : entries_) {
      if (entry.size == 0) {
        entry.base = reinterpret_cast<uintptr_t>(base);
        entry.size = size;
        return true;
      }
    }
    return false;
  }

 private:
  Entry entries_[kNumEntries];
};

static_assert(sizeof(SimpleAddressRangeBag) == 1024);

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_SIMPLE_ADDRESS_RANGE_BAG_H_
