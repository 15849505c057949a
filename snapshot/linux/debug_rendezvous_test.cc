// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/debug_rendezvous.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using test::FakeProcessMemory;
using test::LogCapture;

// Loader lists are laid out in fake memory: a 32-bit client cannot run on
// the test machines, and no loader makes the corrupt lists below. A live
// process's list is read in process_reader_linux_live_test.cc. Every test
// runs in both widths.
class DebugRendezvousTest : public testing::TestWithParam<bool> {
  // Public so that the case table below can build its lists.
 public:
  static constexpr VMAddress kDebugAddress = 0x1000;

  bool Is64Bit() const { return GetParam(); }

  // Appends |values| as words of the client's width.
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

  // An r_debug record at kDebugAddress.
  void AddDebug(int64_t version, VMAddress first_entry) {
    memory_->AddSegment(kDebugAddress,
                       Words({static_cast<uint64_t>(version), first_entry,
                              0x5555, 0, 0x7000}));
  }

  // A link_map head at |address|.
  void AddEntry(VMAddress address,
                VMAddress l_addr,
                VMAddress l_name,
                VMAddress l_ld,
                VMAddress l_next) {
    memory_->AddSegment(address, Words({l_addr, l_name, l_ld, l_next, 0}));
  }

  // Runs Initialize() on the whole address space; its log goes to
  // |messages|.
  bool Read(DebugRendezvous* debug, std::vector<std::string>* messages) {
    ProcessMemoryRange range;
    EXPECT_TRUE(range.Initialize(memory_.get(), Is64Bit()));
    LogCapture capture;
    const bool result = debug->Initialize(range, kDebugAddress);
    *messages = capture.Messages();
    return result;
  }

  std::unique_ptr<FakeProcessMemory> memory_ =
      std::make_unique<FakeProcessMemory>();
};

INSTANTIATE_TEST_SUITE_P(Widths,
                         DebugRendezvousTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Client64" : "Client32";
                         });

TEST_P(DebugRendezvousTest, ReadsTheListInOrder) {
  AddDebug(1, 0x2000);
  memory_->AddSegment(0x3000, std::string("\0", 1));
  memory_->AddSegment(0x3010, std::string("/lib/libone.so\0", 15));
  // Longer than the name limit, and never terminated within it.
  memory_->AddSegment(0x4000,
                     std::string(DebugRendezvous::kMaxNameLength + 10, 'n'));
  AddEntry(0x2000, 0, 0x3000, 0x10000, 0x2100);       // executable
  AddEntry(0x2100, 0x20000, 0x3010, 0x21000, 0x2200);  // named
  AddEntry(0x2200, 0x30000, 0, 0x31000, 0x2300);       // no name (vDSO)
  AddEntry(0x2300, 0x40000, 0x4000, 0x41000, 0);       // over-long name

  DebugRendezvous debug;
  std::vector<std::string> messages;
  ASSERT_TRUE(Read(&debug, &messages));
  EXPECT_EQ(debug.Executable()->name, "");
  EXPECT_EQ(debug.Executable()->load_bias, 0u);
  EXPECT_EQ(debug.Executable()->dynamic_array, 0x10000u);

  const std::vector<DebugRendezvous::LinkEntry>& modules = debug.Modules();
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0].name, "/lib/libone.so");
  EXPECT_EQ(modules[0].load_bias, 0x20000u);
  EXPECT_EQ(modules[0].dynamic_array, 0x21000u);
  EXPECT_EQ(modules[1].name, "");
  EXPECT_EQ(modules[1].dynamic_array, 0x31000u);
  EXPECT_EQ(modules[2].name, "");
  EXPECT_EQ(modules[2].load_bias, 0x40000u);
  EXPECT_EQ(modules[2].dynamic_array, 0x41000u);
}

// Corrupt lists. A bad record or first entry fails; past the executable the
// walk stops and keeps what it found, bounded in steps however the list is
// linked.
TEST_P(DebugRendezvousTest, HostileLists) {
  struct Case {
    const char* what;
    void (*build)(DebugRendezvousTest* test);
    bool result;
    size_t modules;       // entries kept after the executable
    const char* message;  // in the log, or null for any
  };
  const Case kCases[] = {
      {"version 2",
       [](DebugRendezvousTest* t) {
         t->AddDebug(2, 0x2000);
         t->AddEntry(0x2000, 0, 0, 0x10000, 0);
       },
       false, 0, "unexpected version 2"},
      {"unreadable record", [](DebugRendezvousTest*) {}, false, 0, nullptr},
      {"unreadable first entry",
       [](DebugRendezvousTest* t) { t->AddDebug(1, 0x2000); }, false, 0,
       nullptr},
      {"last entry back to the executable",
       [](DebugRendezvousTest* t) {
         t->AddDebug(1, 0x2000);
         t->AddEntry(0x2000, 0, 0, 0x10000, 0x2100);
         t->AddEntry(0x2100, 0, 0, 0x20000, 0x2200);
         t->AddEntry(0x2200, 0, 0, 0x30000, 0x2000);
       },
       true, 2, "cycle at address 0x2000"},
      {"entry linked to itself",
       [](DebugRendezvousTest* t) {
         t->AddDebug(1, 0x2000);
         t->AddEntry(0x2000, 0, 0, 0x10000, 0x2100);
         t->AddEntry(0x2100, 0, 0, 0x20000, 0x2100);
       },
       true, 1, "cycle at address 0x2100"},
      {"executable linked to itself",
       [](DebugRendezvousTest* t) {
         t->AddDebug(1, 0x2000);
         t->AddEntry(0x2000, 0, 0, 0x10000, 0x2000);
       },
       true, 0, "cycle at address 0x2000"},
      {"unreadable later entry",
       [](DebugRendezvousTest* t) {
         t->AddDebug(1, 0x2000);
         t->AddEntry(0x2000, 0, 0, 0x10000, 0x2100);
         t->AddEntry(0x2100, 0, 0, 0x20000, 0x9000);
       },
       true, 1, nullptr},
      {"endless list of distinct entries",
       [](DebugRendezvousTest* t) {
         t->AddDebug(1, 0x100000);
         const VMAddress size = t->Is64Bit() ? 40 : 20;
         for (VMAddress i = 0; i < 2 * DebugRendezvous::kMaxLinkEntries;
              ++i) {
           const VMAddress address = 0x100000 + i * size;
           t->AddEntry(address, 0, 0, 0x10000, address + size);
         }
       },
       true, DebugRendezvous::kMaxLinkEntries - 1,
       "too many link map entries, stopping after 4096"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);
    memory_ = std::make_unique<FakeProcessMemory>();
    test.build(this);

    DebugRendezvous debug;
    std::vector<std::string> messages;
    EXPECT_EQ(Read(&debug, &messages), test.result);
    if (test.result) {
      EXPECT_EQ(debug.Modules().size(), test.modules);
    }
    if (test.message) {
      EXPECT_EQ(messages, std::vector<std::string>{test.message});
    } else {
      EXPECT_EQ(messages.size(), 1u) << "one log line for the failed read";
    }
  }
}

}  // namespace
}  // namespace wrenfold
