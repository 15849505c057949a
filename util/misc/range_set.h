// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_MISC_RANGE_SET_H_
#define WRENFOLD_UTIL_MISC_RANGE_SET_H_

#include <map>

#include "protocol/address_types.h"

namespace wrenfold {

// A set of address ranges. Overlapping ranges are merged on insertion; ranges
// that only touch stay separate entries, which does not change Contains().
class RangeSet {
 public:
  RangeSet();
  RangeSet(const RangeSet&) = delete;
  RangeSet& operator=(const RangeSet&) = delete;
  ~RangeSet();

  // Adds [base, base + size). An empty range adds nothing. A range that would
  // run past the end of the address space is clipped at its last address.
  void Insert(VMAddress base, VMSize size);

  bool Contains(VMAddress address) const;

 private:
  // Last address of each range (inclusive) → its base. Keyed by the last
  // address so that lower_bound(address) finds the only range that can hold
  // it.
  std::map<VMAddress, VMAddress> ranges_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_RANGE_SET_H_
