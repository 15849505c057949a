// Copyright 2026 The Wrenfold Authors

#include "base/strings/stringprintf.h"

#include <errno.h>

#include <string>

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

TEST(StringPrintf, Formats) {
  EXPECT_EQ(StringPrintf("%d-%s-%02x", 7, "ab", 10), "7-ab-0a");
  EXPECT_EQ(StringPrintf("%s", ""), "");
}

TEST(StringPrintf, AppendKeepsExistingText) {
  std::string text("head:");
  StringAppendF(&text, "%u", 5u);
  EXPECT_EQ(text, "head:5");
}

TEST(StringPrintf, ResultsLargerThanTheStackBuffer) {
  // Around the 1024-byte first attempt and well past it.
  for (size_t length : {1023u, 1024u, 1025u, 100000u}) {
    const std::string long_text(length, 'x');
    EXPECT_EQ(StringPrintf("<%s>", long_text.c_str()), "<" + long_text + ">")
        << "length " << length;
  }
}

TEST(StringPrintf, ResultAbove32MiBIsDropped) {
  std::string text("keep");
  // 32 MiB of padding needs one byte more than the limit with the NUL.
  StringAppendF(&text, "%33554432d", 1);
  EXPECT_EQ(text, "keep");
  // Just under the limit is still produced.
  EXPECT_EQ(StringPrintf("%33554431d", 1).size(), 33554431u);
}

TEST(StringPrintf, PreservesErrno) {
  errno = ENOTDIR;
  EXPECT_EQ(StringPrintf("%s", std::string(5000, 'y').c_str()).size(), 5000u);
  EXPECT_EQ(errno, ENOTDIR);

  // A conversion error (a wide string that cannot be encoded in the "C"
  // locale) gives up without output and still leaves errno alone.
  const wchar_t unencodable[] = {0x263a, 0};
  errno = EBADF;
  std::string text("keep");
  StringAppendF(&text, "%ls", unencodable);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace wrenfold::base
