// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_SIMPLE_ADDRESS_RANGE_BAG_H_
#define WRENFOLD_CLIENT_SIMPLE_ADDRESS_RANGE_BAG_H_

#include <stddef.h>
#include <stdint.h>

#include "snapshot/wrenfold_types/wrenfold_info_records.h"

namespace wrenfold {

// A fixed table of address ranges an application asks to have captured, in
// the layout of internal::SimpleAddressRangeBagRecord. The handler does not
// capture them yet; the table exists so that the info structure's field has
// its type. Not thread-safe.
class SimpleAddressRangeBag {
 public:
  static constexpr size_t kNumEntries =
      internal::SimpleAddressRangeBagRecord::kNumEntries;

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
  internal::SimpleAddressRangeBagRecord::Entry entries_[kNumEntries];
};

static_assert(sizeof(SimpleAddressRangeBag) ==
              sizeof(internal::SimpleAddressRangeBagRecord));

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_SIMPLE_ADDRESS_RANGE_BAG_H_
