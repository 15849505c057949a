// Copyright 2026 The Wrenfold Authors

#include "client/wrenfold_info.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// The entries of |info|'s user stream list, from the head.
std::vector<UserDataMinidumpStreamHandle*> Streams(const WrenfoldInfo& info) {
  std::vector<UserDataMinidumpStreamHandle*> streams;
  for (UserDataMinidumpStreamHandle* entry =
           info.user_data_minidump_stream_head();
       entry;
       entry = reinterpret_cast<UserDataMinidumpStreamHandle*>(
           static_cast<uintptr_t>(entry->next))) {
    streams.push_back(entry);
  }
  return streams;
}

TEST(WrenfoldInfo, StartsWithNothingSet) {
  // The module's structure as the handler first sees it: 'WFld' in memory
  // order, the size, version 1, and zeros.
  const WrenfoldInfo fresh;
  unsigned char bytes[sizeof(fresh)];
  memcpy(bytes, &fresh, sizeof(bytes));
  const unsigned char kHeader[] = {0x64, 0x6C, 0x46, 0x57,  // signature
                                   sizeof(fresh), 0, 0, 0,  // size
                                   1, 0, 0, 0};             // version
  EXPECT_EQ(memcmp(bytes, kHeader, sizeof(kHeader)), 0);
  for (size_t i = sizeof(kHeader); i < sizeof(bytes); ++i) {
    EXPECT_EQ(bytes[i], 0) << i;
  }
  EXPECT_EQ(sizeof(fresh), 56u);

  // The process's own one starts with the handler's behaviour unset.
  EXPECT_EQ(WrenfoldInfo::GetWrenfoldInfo()->wrenfold_handler_behavior(),
            WrenfoldInfo::kUnset);
}

TEST(WrenfoldInfo, UserStreamsAreAddedAtTheHeadAndUpdatedInPlace) {
  WrenfoldInfo info;
  const char data[] = "abcdefgh";
  UserDataMinidumpStreamHandle* a = info.AddUserDataMinidumpStream(1, data, 1);
  UserDataMinidumpStreamHandle* b =
      info.AddUserDataMinidumpStream(2, data + 1, 2);
  UserDataMinidumpStreamHandle* c =
      info.AddUserDataMinidumpStream(3, data + 2, 3);
  ASSERT_EQ(Streams(info), (std::vector{c, b, a}));
  EXPECT_EQ(b->stream_type, 2u);
  EXPECT_EQ(b->base_address, reinterpret_cast<uintptr_t>(data + 1));
  EXPECT_EQ(b->size, 2u);

  // In the middle, at the head and at the end.
  UserDataMinidumpStreamHandle* b2 =
      info.UpdateUserDataMinidumpStream(b, 20, data + 4, 4);
  UserDataMinidumpStreamHandle* c2 =
      info.UpdateUserDataMinidumpStream(c, 30, data + 5, 5);
  UserDataMinidumpStreamHandle* a2 =
      info.UpdateUserDataMinidumpStream(a, 10, data + 6, 6);
  ASSERT_EQ(Streams(info), (std::vector{c2, b2, a2}));
  EXPECT_EQ(b2->stream_type, 20u);
  EXPECT_EQ(b2->base_address, reinterpret_cast<uintptr_t>(data + 4));
  EXPECT_EQ(b2->size, 4u);
  EXPECT_EQ(c2->stream_type, 30u);
  EXPECT_EQ(a2->stream_type, 10u);
  EXPECT_EQ(a2->next, 0u);

  // The structure never frees its entries; a test's own one must.
  for (UserDataMinidumpStreamHandle* entry : Streams(info)) {
    delete entry;
  }
}

TEST(WrenfoldInfoDeathTest, UpdatingAStreamNotInTheListIsFatal) {
  WrenfoldInfo info;
  UserDataMinidumpStreamHandle* present =
      info.AddUserDataMinidumpStream(1, nullptr, 0);
  UserDataMinidumpStreamHandle stranger = {};
  EXPECT_DEATH(info.UpdateUserDataMinidumpStream(&stranger, 2, nullptr, 0),
               "Check failed: current\\. Tried to update a "
               "UserDataMinidumpStream that doesn't exist");
  delete present;
}

}  // namespace
}  // namespace wrenfold
