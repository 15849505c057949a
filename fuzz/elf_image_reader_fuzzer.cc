// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: ElfImageReader over arbitrary bytes standing for a
// client's memory. The first input byte picks the width; the rest is placed
// at a fixed address and parsed as a loaded image, then every query the
// process and module readers make is run on it. A crash, hang or huge
// allocation here is a way for a crashed client to take the handler down.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/logging.h"
#include "fuzz/fuzz_support.h"
#include "snapshot/elf/elf_image_reader.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"

namespace {

constexpr wrenfold::VMAddress kImageAddress = 0x10000;

void Exercise(const wrenfold::ElfImageReader& reader) {
  wrenfold::VMAddress address;
  reader.GetDynamicArrayAddress(&address);
  reader.GetDebugAddress(&address);
  std::string string;
  reader.SoName(&string);
  for (wrenfold::VMSize offset : {0, 1, 7, 64, 4096}) {
    reader.ReadDynamicStringTableAtOffset(offset, &string);
  }

  using Result = wrenfold::ElfImageReader::NoteReader::Result;
  std::string name;
  std::string desc;
  wrenfold::ElfImageReader::NoteReader::NoteType type;
  auto notes = reader.Notes(1 << 20);
  while (notes->NextNote(&name, &type, &desc, &address) == Result::kSuccess) {
  }
  auto filtered = reader.NotesWithNameAndType("GNU", 3, 64);
  while (filtered->NextNote(nullptr, nullptr, &desc, &address) ==
         Result::kSuccess) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();

  if (size < 1) {
    return 0;
  }
  const bool is_64_bit = data[0] & 1;
  wrenfold::test::FakeProcessMemory memory;
  memory.AddSegment(kImageAddress, data + 1, size - 1);

  wrenfold::ProcessMemoryRange range;
  if (!range.Initialize(&memory, is_64_bit)) {
    return 0;
  }
  wrenfold::ElfImageReader reader;
  if (reader.Initialize(range, kImageAddress, false)) {
    Exercise(reader);
  }
  return 0;
}
