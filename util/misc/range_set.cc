// Copyright 2026 The Wrenfold Authors

#include "util/misc/range_set.h"

#include <limits>

namespace wrenfold {

RangeSet::RangeSet() = default;

RangeSet::~RangeSet() = default;

void RangeSet::Insert(VMAddress base, VMSize size) {
  if (size == 0)
    return;

  // A size read from a client may run past the top of the address space;
  // clip rather than let the last address wrap below |base|.
  VMAddress last = size - 1 > std::numeric_limits<VMAddress>::max() - base
                       ? std::numeric_limits<VMAddress>::max()
                       : base + (size - 1);

  auto it = ranges_.lower_bound(base);
  while (it != ranges_.end() && it->second <= last) {
    if (it->second < base)
      base = it->second;
    if (it->first > last)
      last = it->first;
    it = ranges_.erase(it);
  }
  ranges_[last] = base;
}

bool RangeSet::Contains(VMAddress address) const {
  auto it = ranges_.lower_bound(address);
  return it != ranges_.end() && it->second <= address;
}

}  // namespace wrenfold
