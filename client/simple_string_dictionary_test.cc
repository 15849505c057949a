// Copyright 2026 The Wrenfold Authors

#include "client/simple_string_dictionary.h"

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The entries in use, in table order, with their indices.
std::vector<std::pair<size_t, std::pair<std::string, std::string>>> InUse(
    const SimpleStringDictionary& dictionary) {
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> result;
  for (size_t i = 0; i < SimpleStringDictionary::kNumEntries; ++i) {
    const SimpleStringDictionary::Entry& entry = dictionary.entries()[i];
    // An entry counts as in use exactly when its key's first byte is not NUL; the index is kept so
    // that cases can check which slot a pair landed in.
    if (entry.key[0] != '\0') {
      result.push_back({i, {entry.key, entry.value}});
    }
  }
  return result;
}

TEST(SimpleStringDictionary, SetKeyValue) {
  const std::string long_key(300, 'k');
  // The 300-byte key is stored cut to kMaxKeyLength, so the stored and expected key is these 255
  // bytes.
  const std::string cut_key(255, 'k');
  struct Case {
    const char* what;
    Pairs set;
    std::vector<std::pair<size_t, std::pair<std::string, std::string>>>
        expected;
  };
  // Expected pairs carry slot indices: setting "a" again with "3" must leave it in slot 0, not
  // move it to slot 2 behind "b".
  const Case kCases[] = {
      {"an empty key is ignored", {{"", "x"}, {"a", "1"}}, {{0, {"a", "1"}}}},
      {"a present key gets the new value in place",
       {{"a", "1"}, {"b", "2"}, {"a", "3"}},
       {{0, {"a", "3"}}, {1, {"b", "2"}}}},
      {"an empty value is a value", {{"a", ""}}, {{0, {"a", ""}}}},
      {"keys and values are cut to 255 bytes",
       {{long_key, std::string(300, 'v')}},
       {{0, {cut_key, std::string(255, 'v')}}}},
      {"a long key set again replaces its value",
       {{long_key, "1"}, {long_key, "2"}},
       {{0, {cut_key, "2"}}}},
      {"keys are compared whole, not as prefixes",
       {{"ab", "1"}, {"a", "2"}},
       {{0, {"ab", "1"}}, {1, {"a", "2"}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh dictionary per case, so no case sees entries left by another.
    SimpleStringDictionary dictionary;
    for (const auto& [key, value] : c.set) {
      dictionary.SetKeyValue(key, value);
    }
    EXPECT_EQ(InUse(dictionary), c.expected);
    // The count must match the number of non-empty keys found by scanning the whole table.
    EXPECT_EQ(dictionary.GetCount(), c.expected.size());
  }
}

TEST(SimpleStringDictionary, FreedEntriesAreReusedAndAFullTableDropsKeys) {
  SimpleStringDictionary dictionary;
  // Fills all 64 slots in order, key0 in slot 0 through key63 in slot 63.
  for (size_t i = 0; i < SimpleStringDictionary::kNumEntries; ++i) {
    dictionary.SetKeyValue("key" + std::to_string(i), std::to_string(i));
  }
  EXPECT_EQ(dictionary.GetCount(), SimpleStringDictionary::kNumEntries);

  // No slot is free, so the pair is dropped without any error and the count stays 64.
  dictionary.SetKeyValue("one too many", "dropped");
  EXPECT_EQ(dictionary.GetValueForKey("one too many"), nullptr);
  EXPECT_EQ(dictionary.GetCount(), SimpleStringDictionary::kNumEntries);

  // A present key still takes a new value in a full table.
  dictionary.SetKeyValue("key63", "new");
  EXPECT_STREQ(dictionary.GetValueForKey("key63"), "new");

  // The first free entry is taken, wherever it is.
  dictionary.RemoveKey("key7");
  // Slot 7 is freed first and slot 3 second, yet the next new key goes to slot 3, the lowest free
  // index.
  dictionary.RemoveKey("key3");
  EXPECT_EQ(dictionary.GetValueForKey("key3"), nullptr);
  EXPECT_EQ(dictionary.GetCount(), SimpleStringDictionary::kNumEntries - 2);
  dictionary.SetKeyValue("late", "x");
  EXPECT_STREQ(dictionary.entries()[3].key, "late");
  EXPECT_STREQ(dictionary.entries()[3].value, "x");
  // A freed entry holds nothing of its old value.
  EXPECT_EQ(dictionary.entries()[7].value[0], '\0');
}

}  // namespace
}  // namespace wrenfold
