// Copyright 2026 The Wrenfold Authors
//
// Module enumeration over made-up processes of both widths: images built by
// ElfImageBuilder, a loader list in the process's width, and a maps file
// placing them. 32-bit programs cannot run on the test machines, and no real
// loader makes the broken lists and images below. A real child's modules are
// read in process_reader_linux_live_test.cc.

#include <elf.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/elf/test_support/elf_image_builder.h"
#include "snapshot/linux/process_reader_linux.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using test::ElfImageBuilder;
using test::FakePtraceConnection;
using test::LogCapture;
using Module = ProcessReaderLinux::Module;
using testing::Contains;

constexpr pid_t kPid = 0x3fff0000;

constexpr VMAddress kExeBase = 0x08048000;
constexpr VMAddress kLibOneBase = 0x40000000;
constexpr VMAddress kLibTwoBase = 0x40100000;
constexpr VMAddress kLibThreeBase = 0x40200000;
constexpr VMAddress kLoaderBase = 0x40300000;
constexpr VMAddress kHeap = 0x0a000000;
constexpr VMAddress kDebug = kHeap;
constexpr VMAddress kEntries = kHeap + 0x100;  // entry i at kEntries + 0x40 i
constexpr VMAddress kNames = kHeap + 0x800;    // names, 0x40 apart

// What to break in the made-up process.
struct Breakage {
  bool cyclic_list = false;        // the last entry links back to libone
  bool exe_without_debug = false;  // no DT_DEBUG in the executable
  std::optional<VMAddress> phdr;   // AT_PHDR other than the executable's
};

class ProcessReaderLinuxModulesTest : public testing::TestWithParam<bool> {
 protected:
  bool Is64Bit() const { return GetParam(); }

  std::string Words(const std::vector<uint64_t>& values) const {
    std::string bytes;
    for (uint64_t value : values) {
      if (Is64Bit()) {
        bytes.append(reinterpret_cast<const char*>(&value), 8);
      } else {
        const uint32_t word = static_cast<uint32_t>(value);
        bytes.append(reinterpret_cast<const char*>(&word), 4);
      }
    }
    return bytes;
  }

  // An image at |base| (linked at 0 unless |link_base| says otherwise)
  // whose dynamic array holds |dynamic|, with a string table holding
  // |soname| referenced as DT_SONAME when |soname| is not empty. |padding|
  // bytes before the dynamic array push it into a later page. Returns the
  // image and sets |dynamic_address|.
  std::string Image(VMAddress base,
                    VMAddress link_base,
                    uint16_t type,
                    const std::string& soname,
                    std::vector<std::pair<uint64_t, uint64_t>> dynamic,
                    size_t padding,
                    VMAddress* dynamic_address) const {
    ElfImageBuilder builder(Is64Bit(), link_base);
    builder.header().type = type;
    if (!soname.empty()) {
      const std::string strtab = std::string(1, '\0') + soname + '\0';
      const uint64_t strtab_offset = builder.AppendData(strtab);
      dynamic.push_back({DT_STRTAB, base + strtab_offset});
      dynamic.push_back({DT_STRSZ, strtab.size()});
      dynamic.push_back({DT_SONAME, 1});
    }
    dynamic.push_back({DT_NULL, 0});
    if (padding) {
      builder.AppendData(std::string(padding, 'p'));
    }
    const uint64_t offset =
        builder.AppendSegment(PT_DYNAMIC, builder.DynamicArray(dynamic));
    *dynamic_address = base + offset;
    return builder.Build();
  }

  void BuildProcess(const Breakage& breakage) {
    const std::string pid = std::to_string(kPid);
    connection_->SetFileContents(
        "/proc/" + pid + "/status",
        "PPid:\t1\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\t \n");
    connection_->SetFileContents(
        "/proc/" + pid + "/maps",
        "08048000-08049000 r-xp 00000000 08:01 100 /usr/bin/app\n"
        "0a000000-0a001000 rw-p 00000000 00:00 0 [heap]\n"
        "40000000-40001000 r--p 00000000 08:01 101 /lib/libone.so.1\n"
        "40001000-40002000 rw-p 00001000 08:01 101 /lib/libone.so.1\n"
        "40100000-40101000 r-xp 00000000 08:01 102 /usr/lib/libtwo-1.0.so\n"
        "40200000-40201000 r-xp 00000000 08:01 103 /opt/libthree.so\n"
        "40300000-40301000 r-xp 00000000 08:01 104 /lib/ld.so\n");
    const VMAddress ehdr_size = Is64Bit() ? 64 : 52;
    connection_->SetAuxv({{AT_PHDR, breakage.phdr.value_or(kExeBase + ehdr_size)},
                         {AT_BASE, kLoaderBase}});

    test::FakeProcessMemory* memory = connection_->fake_memory();
    VMAddress exe_dynamic, one_dynamic, two_dynamic, three_dynamic,
        loader_dynamic;
    std::vector<std::pair<uint64_t, uint64_t>> exe_dynamic_entries;
    if (!breakage.exe_without_debug) {
      exe_dynamic_entries.push_back({DT_DEBUG, kDebug});
    }
    memory->AddSegment(kExeBase, Image(kExeBase, kExeBase, ET_EXEC, "",
                                       exe_dynamic_entries, 0, &exe_dynamic));
    // libone's dynamic array lies in its second mapping, whose possible
    // image start is the first.
    memory->AddSegment(kLibOneBase, Image(kLibOneBase, 0, ET_DYN,
                                          "libone.so.1", {}, 0x1000,
                                          &one_dynamic));
    memory->AddSegment(kLibTwoBase, Image(kLibTwoBase, 0, ET_DYN, "", {}, 0,
                                          &two_dynamic));
    memory->AddSegment(kLibThreeBase, Image(kLibThreeBase, 0, ET_DYN, "", {},
                                            0, &three_dynamic));
    memory->AddSegment(kLoaderBase, Image(kLoaderBase, 0, ET_DYN, "ld.so.1",
                                          {}, 0, &loader_dynamic));

    // The loader's list: (l_addr, l_name, l_ld).
    struct Entry {
      VMAddress bias;
      std::string name;  // empty: l_name is 0
      VMAddress dynamic;
    };
    const std::vector<Entry> entries = {
        {0, std::string(1, '\0'), exe_dynamic},
        {kLibOneBase, "/lib/libone.so.1", one_dynamic},
        {kLibTwoBase, "/usr/lib/libtwo.so", two_dynamic},
        {kLibThreeBase, "", three_dynamic},
        {0x50000000, "/unmapped.so", 0x50000100},  // in no mapping
        {kLibOneBase, "/lib/libone.so.1", one_dynamic + 0x10},  // no image
        {kLoaderBase, "/lib/ld.so", loader_dynamic},
    };
    std::string heap = Words({1, kEntries, 0, 0, kLoaderBase});
    heap.resize(kEntries - kHeap, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
      VMAddress next = i + 1 < entries.size() ? kEntries + 0x40 * (i + 1) : 0;
      if (breakage.cyclic_list && i + 1 == entries.size()) {
        next = kEntries + 0x40;
      }
      const VMAddress name =
          entries[i].name.empty() ? 0 : kNames + 0x40 * i;
      heap += Words({entries[i].bias, name, entries[i].dynamic, next, 0});
      heap.resize(kEntries - kHeap + 0x40 * (i + 1), '\0');
    }
    heap.resize(kNames - kHeap, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
      heap += entries[i].name;
      heap.resize(kNames - kHeap + 0x40 * (i + 1), '\0');
    }
    memory->AddSegment(kHeap, heap);
  }

  // Reads the modules; the log goes to messages_.
  const std::vector<Module>& ReadModules() {
    EXPECT_TRUE(reader_.Initialize(connection_.get()));
    LogCapture capture;
    const std::vector<Module>& modules = reader_.Modules();
    messages_ = capture.Messages();
    return modules;
  }

  std::unique_ptr<FakePtraceConnection> connection_ =
      std::make_unique<FakePtraceConnection>(kPid, Is64Bit());
  ProcessReaderLinux reader_;
  std::vector<std::string> messages_;
};

INSTANTIATE_TEST_SUITE_P(Widths,
                         ProcessReaderLinuxModulesTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Client64" : "Client32";
                         });

// Names come from the SONAME, else the loader's name, else the mapping's;
// entries whose dynamic array is unmapped or matches no image are skipped.
TEST_P(ProcessReaderLinuxModulesTest, ModulesInLoaderOrder) {
  BuildProcess(Breakage());
  const std::vector<Module>& modules = ReadModules();

  const struct {
    const char* name;
    VMAddress address;
    ModuleSnapshot::ModuleType type;
  } kExpected[] = {
      {"/usr/bin/app", kExeBase, ModuleSnapshot::kModuleTypeExecutable},
      {"libone.so.1", kLibOneBase, ModuleSnapshot::kModuleTypeSharedLibrary},
      {"/usr/lib/libtwo.so", kLibTwoBase,
       ModuleSnapshot::kModuleTypeSharedLibrary},
      {"/opt/libthree.so", kLibThreeBase,
       ModuleSnapshot::kModuleTypeSharedLibrary},
      {"ld.so.1", kLoaderBase, ModuleSnapshot::kModuleTypeDynamicLoader},
  };
  ASSERT_EQ(modules.size(), std::size(kExpected));
  for (size_t i = 0; i < modules.size(); ++i) {
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_EQ(modules[i].name, kExpected[i].name);
    ASSERT_TRUE(modules[i].elf_reader);
    EXPECT_EQ(modules[i].elf_reader->Address(), kExpected[i].address);
    EXPECT_EQ(modules[i].type, kExpected[i].type);
  }
  EXPECT_THAT(messages_, Contains("no module mappings 0x40001000"));

  // Enumerated once.
  EXPECT_EQ(&reader_.Modules(), &modules);
  EXPECT_EQ(reader_.Modules().size(), std::size(kExpected));
}

// A list that loops back keeps the modules found before the loop.
TEST_P(ProcessReaderLinuxModulesTest, CyclicListKeepsTheModulesFound) {
  Breakage breakage;
  breakage.cyclic_list = true;
  BuildProcess(breakage);
  const std::vector<Module>& modules = ReadModules();
  ASSERT_EQ(modules.size(), 5u);
  EXPECT_EQ(modules.back().name, "ld.so.1");
  std::ostringstream cycle;
  cycle << "cycle at address 0x" << std::hex << kEntries + 0x40;
  EXPECT_THAT(messages_, Contains(cycle.str()));
}

// Without the executable or its rendezvous record there are no modules.
TEST_P(ProcessReaderLinuxModulesTest, NoExecutableNoModules) {
  struct Case {
    const char* what;
    Breakage breakage;
    const char* message;  // logged, or null
  };
  Breakage no_debug;
  no_debug.exe_without_debug = true;
  Breakage phdr_in_heap;
  phdr_in_heap.phdr = kHeap + 0x40;
  Breakage phdr_unmapped;
  phdr_unmapped.phdr = 0x60000000;
  const Case kCases[] = {
      {"no DT_DEBUG", no_debug, nullptr},
      {"AT_PHDR in anonymous memory", phdr_in_heap,
       "no exe mappings 0xa000000"},
      {"AT_PHDR unmapped", phdr_unmapped, nullptr},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);
    connection_ = std::make_unique<FakePtraceConnection>(kPid, Is64Bit());
    BuildProcess(test.breakage);
    ProcessReaderLinux reader;
    ASSERT_TRUE(reader.Initialize(connection_.get()));
    LogCapture capture;
    EXPECT_TRUE(reader.Modules().empty());
    messages_ = capture.Messages();
    if (test.message) {
      EXPECT_THAT(messages_, Contains(test.message));
    }
  }
}

}  // namespace
}  // namespace wrenfold
