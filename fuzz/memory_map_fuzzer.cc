// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: a client's /proc maps file. Mapped file names are the
// client's to choose (a file named with spaces or newlines maps as such), so
// the file is outside input. A map that parses must hold what the file said:
// mappings ascending and apart, each within one line of the input, found
// again by every lookup, and readable ranges that lie within readable
// mappings.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/logging.h"
#include "fuzz/fuzz_support.h"
#include "util/linux/memory_map.h"
#include "util/linux/test_support/fake_ptrace_connection.h"

namespace {

constexpr pid_t kPid = 4242;

using wrenfold::fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();

  const std::string maps(reinterpret_cast<const char*>(data), size);
  wrenfold::test::FakePtraceConnection connection(kPid, true);
  connection.SetFileContents("/proc/" + std::to_string(kPid) + "/maps", maps);

  wrenfold::MemoryMap map;
  if (!map.Initialize(&connection))
    return 0;

  // Every mapping, lowest first, by walking the lookups.
  using Mapping = wrenfold::MemoryMap::Mapping;
  std::vector<const Mapping*> mappings;
  const Mapping* mapping = map.FindMapping(0);
  if (!mapping)
    mapping = map.FindMappingAbove(0);
  while (mapping) {
    Require(mappings.size() <= size, "more mappings than bytes");
    mappings.push_back(mapping);
    mapping = map.FindMappingAbove(mapping->range.Base());
  }
  const size_t lines = static_cast<size_t>(std::count(maps.begin(), maps.end(), '\n'));
  Require(mappings.size() <= lines, "more mappings than lines");

  for (size_t i = 0; i < mappings.size(); ++i) {
    const Mapping& m = *mappings[i];
    Require(m.range.IsValid() && m.range.Size() > 0, "an empty mapping");
    Require(m.name.size() < size && m.name.find('\n') == std::string::npos,
            "a name beyond its line");
    Require(m.name.empty() || maps.find(m.name) != std::string::npos,
            "a name not in the file");
    if (i > 0)
      Require(mappings[i - 1]->range.End() <= m.range.Base(),
              "mappings out of order or overlapping");
    Require(map.FindMapping(m.range.Base()) == &m &&
                map.FindMapping(m.range.End() - 1) == &m,
            "a mapping not found at its own addresses");
    if (!m.name.empty())
      Require(map.FindMappingWithName(m.name) != nullptr,
              "a mapping not found by its name");
    if (i < 64) {
      auto starts = map.FindFilePossibleMmapStarts(m);
      const unsigned int count = starts->Count();
      unsigned int seen = 0;
      while (const Mapping* start = starts->Next()) {
        Require(start->range.Base() <= m.range.Base(),
                "a file start above its mapping");
        ++seen;
      }
      Require(seen == count && count <= mappings.size(),
              "a start count that does not match the starts");
    }
  }

  using Range = wrenfold::CheckedRange<wrenfold::VMAddress, wrenfold::VMSize>;
  const Range everything(0, std::numeric_limits<wrenfold::VMSize>::max());
  const std::vector<Range> readable = map.GetReadableRanges(everything);
  for (size_t i = 0; i < readable.size(); ++i) {
    Require(readable[i].size() > 0, "an empty readable range");
    if (i > 0)
      Require(readable[i - 1].end() < readable[i].base(),
              "readable ranges out of order or not merged");
    const Mapping* first = map.FindMapping(readable[i].base());
    const Mapping* last = map.FindMapping(readable[i].end() - 1);
    Require(first && first->readable && last && last->readable,
            "a readable range outside readable mappings");
  }
  return 0;
}
