// Copyright 2026 The Wrenfold Authors

#include "util/linux/auxiliary_vector.h"

#include <elf.h>
#include <stdint.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

// An arbitrary process ID for the fake; it also forms the path /proc/4242/auxv used below.
constexpr pid_t kPid = 4242;

// 32-bit clients cannot run on this machine; their auxv is built from
// 4-byte words by the fixture.
TEST(AuxiliaryVector, ThirtyTwoAndSixtyFourBitWords) {
  // The same vector and checks run once for each word width.
  for (bool is_64_bit : {false, true}) {
    SCOPED_TRACE(is_64_bit ? "64-bit" : "32-bit");
    FakePtraceConnection connection(kPid, is_64_bit);
    // Read() skips AT_IGNORE, so that entry cannot be looked up. AT_NULL ends the vector only with
    // value 0, so the AT_BASE entry after it is still read. The fake appends the terminating pair
    // by default.
    connection.SetAuxv({{AT_PHDR, 0x8048034},
                        {AT_IGNORE, 0x1234},
                        {AT_PAGESZ, 4096},
                        {AT_NULL, 7},  // AT_NULL with a value is an entry
                        {AT_BASE, 0xf7f00000}});
    AuxiliaryVector auxv;
    ASSERT_TRUE(auxv.Initialize(&connection));
    uint64_t value;
    ASSERT_TRUE(auxv.GetValue(AT_PHDR, &value));
    EXPECT_EQ(value, 0x8048034u);
    uint32_t value32;
    // 0xf7f00000 fits in 32 bits, so narrowing to uint32_t succeeds.
    ASSERT_TRUE(auxv.GetValue(AT_BASE, &value32));
    EXPECT_EQ(value32, 0xf7f00000u);
    ASSERT_TRUE(auxv.GetValue(AT_NULL, &value));
    EXPECT_EQ(value, 7u);
    LogCapture log;
    EXPECT_FALSE(auxv.GetValue(AT_IGNORE, &value));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("value not found")));
  }
}

TEST(AuxiliaryVector, ValuesAreNarrowedOnlyWithoutLoss) {
  FakePtraceConnection connection(kPid, true);
  // 0x7f0000001000 needs more than 32 bits.
  connection.SetAuxv({{AT_ENTRY, 0x7f0000001000}});
  AuxiliaryVector auxv;
  ASSERT_TRUE(auxv.Initialize(&connection));
  uint32_t narrow;
  LogCapture log;
  // The conversion fails rather than truncate, and the reason is logged.
  EXPECT_FALSE(auxv.GetValue(AT_ENTRY, &narrow));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("information loss")));
}

TEST(AuxiliaryVector, RejectsBrokenVectors) {
  for (bool is_64_bit : {false, true}) {
    SCOPED_TRACE(is_64_bit ? "64-bit" : "32-bit");
    FakePtraceConnection unterminated(kPid, is_64_bit);
    // With no terminating pair, Read() runs out of data and reports a format error.
    unterminated.SetAuxv({{AT_PAGESZ, 4096}}, /*terminate=*/false);
    // A fresh AuxiliaryVector is used for each case, since Initialize() only adds to the map it
    // already holds.
    AuxiliaryVector auxv;
    {
      LogCapture quiet;
      EXPECT_FALSE(auxv.Initialize(&unterminated));
    }

    FakePtraceConnection duplicate(kPid, is_64_bit);
    // The second AT_PAGESZ makes emplace() fail, which Initialize() reports as a duplicate.
    duplicate.SetAuxv({{AT_PAGESZ, 4096}, {AT_PAGESZ, 8192}});
    AuxiliaryVector auxv2;
    {
      LogCapture log;
      EXPECT_FALSE(auxv2.Initialize(&duplicate));
      EXPECT_THAT(log.Messages(), Contains(HasSubstr("duplicate auxv entry")));
    }

    // A vector cut in the middle of a pair.
    FakePtraceConnection cut(kPid, is_64_bit);
    // The encoded bytes are fetched from the fake and then stored one byte short, so the
    // terminating pair is incomplete and the loop stops before it.
    cut.SetAuxv({{AT_PAGESZ, 4096}});
    std::string contents;
    ASSERT_TRUE(cut.ReadFileContents(base::FilePath("/proc/4242/auxv"),
                                     &contents));
    cut.SetFileContents("/proc/4242/auxv",
                        contents.substr(0, contents.size() - 1));
    AuxiliaryVector auxv3;
    LogCapture quiet;
    EXPECT_FALSE(auxv3.Initialize(&cut));
  }
}

TEST(AuxiliaryVector, RealChildHasTheParentsProgramHeaders) {
  TracedChild child;
  // The child runs an empty function; it only needs to exist and be traced.
  ASSERT_TRUE(child.Start([](int) {}));
  DirectPtraceConnection connection;
  // Initialize() attaches to the child and sets up the word-width query that
  // AuxiliaryVector::Initialize() relies on.
  ASSERT_TRUE(connection.Initialize(child.pid()));
  AuxiliaryVector auxv;
  ASSERT_TRUE(auxv.Initialize(&connection));
  uint64_t value;
  // A forked child keeps its parent's auxiliary vector.
  ASSERT_TRUE(auxv.GetValue(AT_PHDR, &value));
  EXPECT_EQ(value, getauxval(AT_PHDR));
  ASSERT_TRUE(auxv.GetValue(AT_PAGESZ, &value));
  // AT_PAGESZ should equal the page size this process sees.
  EXPECT_EQ(value, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  ASSERT_TRUE(auxv.GetValue(AT_ENTRY, &value));
  EXPECT_EQ(value, getauxval(AT_ENTRY));
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
