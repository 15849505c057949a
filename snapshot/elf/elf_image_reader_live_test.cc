// Copyright 2026 The Wrenfold Authors
//
// ElfImageReader against real images: this test binary and the C library as
// loaded in a forked child, read through a ptrace connection. The child is a
// copy of this process, so where its images lie and what they hold can be
// learned here from the loader.

#include <elf.h>
#include <link.h>
#include <signal.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/posix/eintr_wrapper.h"
#include "gtest/gtest.h"
#include "snapshot/elf/elf_image_reader.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/process/process_memory_range.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace {

// What the loader says about one loaded image of this process.
struct LoadedImage {
  std::string name;
  VMAddress load_bias = 0;
  VMAddress ehdr_address = 0;
  VMAddress extent_base = 0;
  VMSize extent_size = 0;
  VMAddress dynamic_address = 0;
  std::string build_id;  // empty if the image has none
};

// Finds the build ID note in this process's own copy of an image, straight
// from the loader's program headers.
std::string OwnBuildID(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
    if (phdr.p_type != PT_NOTE) {
      continue;
    }
    const char* note = reinterpret_cast<const char*>(info->dlpi_addr + phdr.p_vaddr);
    const char* end = note + phdr.p_memsz;
    while (note + sizeof(ElfW(Nhdr)) <= end) {
      const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
      const char* name = note + sizeof(*header);
      const char* desc = name + ((header->n_namesz + 3) & ~3u);
      if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4 &&
          memcmp(name, "GNU", 4) == 0) {
        return std::string(desc, header->n_descsz);
      }
      note = desc + ((header->n_descsz + 3) & ~3u);
    }
  }
  return std::string();
}

int CollectImage(dl_phdr_info* info, size_t, void* data) {
  LoadedImage image;
  image.name = info->dlpi_name ? info->dlpi_name : "";
  image.load_bias = info->dlpi_addr;
  bool have_load = false;
  VMAddress end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
    if (phdr.p_type == PT_LOAD) {
      if (!have_load) {
        image.extent_base = info->dlpi_addr + phdr.p_vaddr;
        have_load = true;
      }
      if (phdr.p_offset == 0 && image.ehdr_address == 0) {
        image.ehdr_address = info->dlpi_addr + phdr.p_vaddr;
      }
      end = info->dlpi_addr + phdr.p_vaddr + phdr.p_memsz;
    } else if (phdr.p_type == PT_DYNAMIC) {
      image.dynamic_address = info->dlpi_addr + phdr.p_vaddr;
    }
  }
  image.extent_size = end - image.extent_base;
  image.build_id = OwnBuildID(info);
  if (have_load) {
    static_cast<std::vector<LoadedImage>*>(data)->push_back(image);
  }
  return 0;
}

TEST(ElfImageReaderLive, ReadsThisProgramAndTheCLibrary) {
  std::vector<LoadedImage> images;
  dl_iterate_phdr(CollectImage, &images);
  ASSERT_FALSE(images.empty());
  const LoadedImage& executable = images[0];  // the loader lists it first

  const LoadedImage* libc = nullptr;
  for (const LoadedImage& image : images) {
    if (image.name.find("/libc.so.6") != std::string::npos) {
      libc = &image;
    }
  }
  ASSERT_TRUE(libc);
  // Both are linked with build IDs here, so the note comparison below is a
  // real one.
  ASSERT_FALSE(executable.build_id.empty());

  // The executable's DT_DEBUG, filled in by the loader at start-up.
  VMAddress expected_debug_address = 0;
  for (const ElfW(Dyn)* dyn = _DYNAMIC; dyn->d_tag != DT_NULL; ++dyn) {
    if (dyn->d_tag == DT_DEBUG) {
      expected_debug_address = dyn->d_un.d_ptr;
    }
  }
  ASSERT_NE(expected_debug_address, 0u);

  test::TracedChild child;
  ASSERT_TRUE(child.Start([](int) {}));
  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child.pid()));
  ASSERT_TRUE(connection.Is64Bit());
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(connection.Memory(), true));

  for (const LoadedImage* expected : {&executable, libc}) {
    SCOPED_TRACE(expected->name);
    ElfImageReader reader;
    ASSERT_TRUE(reader.Initialize(range, expected->ehdr_address, true));
    EXPECT_EQ(reader.GetLoadBias(), static_cast<VMOffset>(expected->load_bias));
    EXPECT_EQ(reader.Address(), expected->extent_base);
    EXPECT_EQ(reader.Size(), expected->extent_size);
    EXPECT_EQ(reader.FileType(), ET_DYN);

    VMAddress dynamic_address;
    ASSERT_TRUE(reader.GetDynamicArrayAddress(&dynamic_address));
    EXPECT_EQ(dynamic_address, expected->dynamic_address);

    std::string build_id;
    std::string desc;
    VMAddress desc_address;
    auto notes = reader.NotesWithNameAndType("GNU", NT_GNU_BUILD_ID, 64);
    if (notes->NextNote(nullptr, nullptr, &desc, &desc_address) ==
        ElfImageReader::NoteReader::Result::kSuccess) {
      build_id = desc;
    }
    EXPECT_EQ(build_id, expected->build_id);
  }

  ElfImageReader executable_reader;
  ASSERT_TRUE(executable_reader.Initialize(range, executable.ehdr_address));
  EXPECT_EQ(executable_reader.GetProgramHeaderTableAddress(),
            getauxval(AT_PHDR));
  VMAddress debug_address;
  ASSERT_TRUE(executable_reader.GetDebugAddress(&debug_address));
  EXPECT_EQ(debug_address, expected_debug_address);

  ElfImageReader libc_reader;
  ASSERT_TRUE(libc_reader.Initialize(range, libc->ehdr_address));
  std::string soname;
  ASSERT_TRUE(libc_reader.SoName(&soname));
  EXPECT_EQ(soname, "libc.so.6");

  // An address inside an image but not at its start is not an ELF header.
  ElfImageReader misplaced;
  EXPECT_FALSE(misplaced.Initialize(range, libc->ehdr_address + 0x1000, false));
}

}  // namespace
}  // namespace wrenfold
