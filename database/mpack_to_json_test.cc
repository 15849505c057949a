// Copyright 2026 The Wrenfold Authors

#include "database/mpack_to_json.h"

#include <msgpack.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using nlohmann::json;
using testing::Contains;
using testing::EndsWith;

// MessagePack written by msgpack-c's packer, as applications write it.
class Packer {
 public:
  // Initializes the buffer before the packer, because msgpack_packer_init keeps the buffer's
  // address and msgpack_sbuffer_write as its callback, so every later pack call appends to
  // buffer_.
  Packer() {
    msgpack_sbuffer_init(&buffer_);
    msgpack_packer_init(&packer_, &buffer_, msgpack_sbuffer_write);
  }
  // Copying is deleted because packer_ holds the address of buffer_. A copy would write into the
  // original's buffer, and both destructors would free the same storage.
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;
  ~Packer() { msgpack_sbuffer_destroy(&buffer_); }
  msgpack_packer* get() { return &packer_; }
  // The header carries the byte length and the body follows it. Without the body call the object
  // is truncated. Returning *this lets calls chain, as in Map(1).Str("k").Str("v").
  Packer& Str(const std::string& text) {
    msgpack_pack_str(&packer_, text.size());
    msgpack_pack_str_body(&packer_, text.data(), text.size());
    return *this;
  }
  // Writes only the header declaring n entries; the caller must pack 2n objects (key, value, key,
  // value) after it, or the stream ends in a truncated map.
  Packer& Map(size_t n) {
    msgpack_pack_map(&packer_, n);
    return *this;
  }
  // Like Map(), only the header: n objects must follow.
  Packer& Array(size_t n) {
    msgpack_pack_array(&packer_, n);
    return *this;
  }
  // A breadcrumb {"timestamp": |timestamp|, "n": |n|}.
  Packer& Crumb(const std::string& timestamp, int n) {
    // The header declares two entries, so the int packed next completes the map as the value of
    // "n".
    Map(2).Str("timestamp").Str(timestamp).Str("n");
    msgpack_pack_int(&packer_, n);
    return *this;
  }
  // Copies the bytes written so far without resetting the buffer, so objects packed one after
  // another, as the breadcrumb tests do, come out as one stream.
  std::string bytes() const { return std::string(buffer_.data, buffer_.size); }

 private:
  msgpack_sbuffer buffer_;
  msgpack_packer packer_;
};

// The JSON of the one object in |bytes|, which must parse.
std::string Convert(const std::string& bytes) {
  // Only the first object is read; any bytes after it are ignored.
  MessagePackReader reader(bytes.data(), bytes.size());
  const msgpack_object* object;
  if (!reader.Next(&object)) {
    // The test is marked failed but continues, and the empty result then also fails the caller's
    // comparison.
    ADD_FAILURE() << "does not parse";
    return std::string();
  }
  // |object| lives in the reader's storage and stays valid only until |reader| is destroyed on
  // return, so it is converted here.
  return MpackToJsonString(*object);
}

TEST(EscapeJsonString, EscapesWhatJsonRequires) {
  // The surrogate case gives three replacement characters, one per byte, while the cut two-byte
  // sequence gives one.
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\0\x01\x0b\x1f", 4), "\\u0000\\u0001\\u000b\\u001f"},
      {"\x7f", "\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Ill-formed UTF-8 (a stray byte, a cut sequence, a surrogate).
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  // Besides the exact match, the escaped text is wrapped in quotes and must pass
  // nlohmann::json::accept, so an expectation that is itself invalid JSON cannot pass unnoticed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string escaped = EscapeJsonString(c.input);
    EXPECT_EQ(escaped, c.expected);
    EXPECT_TRUE(json::accept("\"" + escaped + "\"")) << escaped;
  }
}

TEST(MpackToJsonString, EachTypeAsJson) {
  // Each case packs one object through its lambda. "%f" prints six decimals, so 1.5f gives
  // "1.500000". INT64_MIN and UINT64_MAX check that both integer extremes print in full.
  const struct {
    const char* name;
    std::function<void(Packer*)> pack;
    std::string expected;
  } cases[] = {
      {"nil", [](Packer* p) { msgpack_pack_nil(p->get()); }, "null"},
      {"true", [](Packer* p) { msgpack_pack_true(p->get()); }, "true"},
      {"false", [](Packer* p) { msgpack_pack_false(p->get()); }, "false"},
      {"negative", [](Packer* p) { msgpack_pack_int64(p->get(), INT64_MIN); },
       "-9223372036854775808"},
      {"largest uint",
       [](Packer* p) { msgpack_pack_uint64(p->get(), UINT64_MAX); },
       "18446744073709551615"},
      {"float", [](Packer* p) { msgpack_pack_float(p->get(), 1.5f); },
       "1.500000"},
      {"double", [](Packer* p) { msgpack_pack_double(p->get(), 0.1); },
       "0.100000"},
      {"nan",
       [](Packer* p) {
         // NaN and the negative infinity below have no JSON form, so both are expected as null.
         msgpack_pack_double(p->get(), std::numeric_limits<double>::quiet_NaN());
       },
       "null"},
      {"infinity",
       [](Packer* p) {
         msgpack_pack_float(p->get(), -std::numeric_limits<float>::infinity());
       },
       "null"},
      {"string", [](Packer* p) { p->Str("a\nb\"c\x01"); },
       "\"a\\nb\\\"c\\u0001\""},
      {"nested",
       [](Packer* p) {
         // Traced: key "a" maps to an array of three (1, an empty map, an empty array), then key
         // "b" maps to an empty string, giving {"a":[1,{},[]],"b":""}.
         p->Map(2).Str("a").Array(3);
         msgpack_pack_int(p->get(), 1);
         p->Map(0).Array(0).Str("b").Str("");
       },
       "{\"a\":[1,{},[]],\"b\":\"\"}"},
      // A key that would close its string and add a member is escaped.
      {"hostile keys",
       [](Packer* p) {
         // Because the quotes in the first key are escaped, the output keeps two members rather
         // than four.
         p->Map(2).Str("a\":\"x\",\"level").Str("v").Str("\x01\n").Str("w");
       },
       "{\"a\\\":\\\"x\\\",\\\"level\":\"v\",\"\\u0001\\n\":\"w\"}"},
      // Keys that are not strings and values that JSON cannot express are
      // left out, with the commas right.
      {"skipped entries",
       [](Packer* p) {
         // Entry by entry: the int key 7 drops its value "int key", "bin" drops its bin value,
         // "kept" stays, and "list" keeps only the nil of its bin, nil and ext elements. The two
         // dropped entries come first, so the output must not start with a comma.
         p->Map(4);
         msgpack_pack_int(p->get(), 7);
         p->Str("int key");
         p->Str("bin");
         msgpack_pack_bin(p->get(), 2);
         msgpack_pack_bin_body(p->get(), "\x01\x02", 2);
         p->Str("kept").Str("yes");
         p->Str("list").Array(3);
         msgpack_pack_bin(p->get(), 0);
         msgpack_pack_nil(p->get());
         msgpack_pack_ext(p->get(), 1, 5);
         msgpack_pack_ext_body(p->get(), "x", 1);
       },
       "{\"kept\":\"yes\",\"list\":[null]}"},
  };
  // A fresh Packer per case keeps one case's bytes out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Packer packer;
    c.pack(&packer);
    const std::string converted = Convert(packer.bytes());
    EXPECT_EQ(converted, c.expected);
    EXPECT_TRUE(json::accept(converted)) << converted;
  }
}

// Two bin elements are both left out, giving "[]", yet only one log line is written for the call.
TEST(MpackToJsonString, UnsupportedTypeIsLoggedOnce) {
  Packer packer;
  packer.Array(2);
  msgpack_pack_bin(packer.get(), 1);
  msgpack_pack_bin_body(packer.get(), "x", 1);
  msgpack_pack_bin(packer.get(), 1);
  msgpack_pack_bin_body(packer.get(), "y", 1);
  // Made just before Convert, so only this conversion's messages are counted.
  test::LogCapture log;
  EXPECT_EQ(Convert(packer.bytes()), "[]");
  const std::vector<std::string> messages = log.Messages();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages, Contains(EndsWith("Unsupported mpack node type: 8")));

  // At the top level there is no container to leave the value out of, so the result is the empty
  // string, and its one log line is still written.
  Packer bin;
  msgpack_pack_bin(bin.get(), 0);
  test::LogCapture top_log;
  EXPECT_EQ(Convert(bin.bytes()), "");
  EXPECT_EQ(top_log.Messages().size(), 1u);
}

// The reader refuses what would make msgpack-c allocate beyond the input or
// nest beyond its limit, and stops at the first bad object for good.
TEST(MessagePackReader, RefusesMalformedAndOversizedObjects) {
  // Each byte 0x91 is a one-element array header, so |deep| nests kMaxDepth + 1 arrays around a
  // nil and is refused. |shallow| nests 10 and is accepted whole: 11 bytes.
  std::string deep(MessagePackReader::kMaxDepth + 1, '\x91');
  deep.push_back('\xc0');
  std::string shallow(10, '\x91');
  shallow.push_back('\xc0');
  // The map16 declares 3 entries, that is 6 objects, with only 5 bytes after its header. The ext8
  // is a 3-byte header plus 2 data bytes, size 5.
  const struct {
    const char* name;
    std::string bytes;
    size_t size;  // of the first object, 0 when refused
  } cases[] = {
      {"nil", std::string("\xc0", 1), 1},
      {"array32 declaring 4 billion elements",
       std::string("\xdd\xff\xff\xff\xff\xc0", 6), 0},
      {"map16 with more entries than bytes",
       std::string("\xde\x00\x03\xc0\xc0\xc0\xc0\xc0", 8), 0},
      {"str32 longer than the input", std::string("\xdb\x00\x01\x00\x00" "ab", 7),
       0},
      {"truncated fixstr", std::string("\xa5" "abc", 4), 0},
      {"truncated uint64", std::string("\xcf\x00\x00", 3), 0},
      {"never-used byte", std::string("\xc1", 1), 0},
      {"ext8", std::string("\xc7\x02\x05" "ab", 5), 5},
      {"fixext16 cut", std::string("\xd8\x05" "0123456789", 12), 0},
      {"nested too deep", deep, 0},
      {"nested within the limit", shallow, shallow.size()},
  };
  // EncodedObjectSize and Next() must agree: Next() succeeds exactly when the size is nonzero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessagePackReader::EncodedObjectSize(
                  reinterpret_cast<const unsigned char*>(c.bytes.data()),
                  c.bytes.size()),
              c.size);
    MessagePackReader reader(c.bytes.data(), c.bytes.size());
    const msgpack_object* object;
    EXPECT_EQ(reader.Next(&object), c.size != 0);
  }

  // After a bad object nothing more is read, even where good ones follow.
  const std::string stream("\xc3\xc1\xc2", 3);
  MessagePackReader reader(stream.data(), stream.size());
  const msgpack_object* object;
  ASSERT_TRUE(reader.Next(&object));
  EXPECT_EQ(object->type, MSGPACK_OBJECT_BOOLEAN);
  EXPECT_FALSE(reader.Next(&object));
  EXPECT_FALSE(reader.Next(&object));
}

// The added member goes after the event's own members.
TEST(EventPayloadJson, EventWithoutBreadcrumbs) {
  Packer event;
  event.Map(1).Str("level").Str("fatal");
  const std::string payload = EventPayloadJson(event.bytes(), {});
  EXPECT_EQ(payload, "{\"level\":\"fatal\",\"breadcrumbs\":[]}");
  // 34 is the length of that literal, so nothing trails the closing brace.
  EXPECT_EQ(payload.size(), 34u);
}

// Whatever the event file holds, the payload is a JSON object.
TEST(EventPayloadJson, UnusableEventIsAnEmptyMap) {
  // Besides these, the cases below are an empty input, a truncated map, a never-used byte, and a
  // map32 declaring far more entries than the zero bytes after it. Each must still give an object.
  Packer empty_map;
  empty_map.Map(0);
  Packer array;
  array.Array(1).Str("x");
  Packer only_skipped;
  // A map whose only key is an int drops its one entry.
  only_skipped.Map(1);
  msgpack_pack_int(only_skipped.get(), 1);
  msgpack_pack_int(only_skipped.get(), 2);
  const std::string cases[] = {
      "",
      empty_map.bytes(),
      array.bytes(),
      only_skipped.bytes(),
      std::string("\x81\xa5level", 7),  // truncated map
      std::string("\xc1", 1),
      std::string("\xdf\xff\xff\xff\xff", 5),
  };
  for (const std::string& event : cases) {
    // PrintToString gives a readable form of the binary bytes for the trace.
    SCOPED_TRACE(testing::PrintToString(event));
    EXPECT_EQ(EventPayloadJson(event, {}), "{\"breadcrumbs\":[]}");
  }
}

TEST(EventPayloadJson, NewestBreadcrumbsOldestFirst) {
  Packer event;
  event.Map(1).Str("level").Str("fatal");
  Packer three;
  // The fullest file holds five, so the newest five of all eight are kept. The timestamps order
  // like their n, which gives 4 to 8.
  three.Crumb("2026-01-03", 3).Crumb("2026-01-01", 1).Crumb("2026-01-05", 5);
  Packer five;
  five.Crumb("2026-01-02", 2)
      .Crumb("2026-01-08", 8)
      .Crumb("2026-01-04", 4)
      .Crumb("2026-01-07", 7)
      .Crumb("2026-01-06", 6);
  const std::string payload =
      EventPayloadJson(event.bytes(), {three.bytes(), five.bytes()});
  // With exceptions off, a parse error yields a discarded value instead of a throw, which the
  // assertion reports together with the payload.
  const json parsed = json::parse(payload, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << payload;
  EXPECT_EQ(parsed["level"], "fatal");
  std::vector<int> order;
  for (const json& crumb : parsed["breadcrumbs"])
    order.push_back(crumb["n"].get<int>());
  EXPECT_EQ(order, (std::vector<int>{4, 5, 6, 7, 8}));
}

// However many breadcrumbs the files hold, the newest kMaxBreadcrumbs of
// them all are kept, from whichever file, in any order written.
TEST(EventPayloadJson, BreadcrumbsAreCapped) {
  // 2502 breadcrumbs in all and a cap of 1000, so n = 1502 to 2501 must survive in order, 1502 + i
  // at index i. The two newest sit out of order in the smaller file.
  constexpr int kMany = 2500;
  Packer many;
  for (int i = 0; i < kMany; ++i) {
    // 7919 shares no factor with 2500, so i * 7919 % 2500 takes each value 0 to 2499 once.
    const int n = i * 7919 % kMany;  // every number once, out of order
    char timestamp[16];
    // Zero-padded to five digits, so byte-by-byte comparison follows numeric order. The 16-byte
    // buffer fits "t", five digits and the terminator.
    snprintf(timestamp, sizeof(timestamp), "t%05d", n);
    many.Crumb(timestamp, n);
  }
  Packer newer;
  newer.Crumb("t02501", kMany + 1).Crumb("t02500", kMany);
  const std::string payload =
      EventPayloadJson(Packer().Map(0).bytes(), {many.bytes(), newer.bytes()});
  const json parsed = json::parse(payload, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  const json& crumbs = parsed["breadcrumbs"];
  ASSERT_EQ(crumbs.size(), kMaxBreadcrumbs);
  for (size_t i = 0; i < crumbs.size(); ++i) {
    EXPECT_EQ(crumbs[i]["n"].get<int>(),
              kMany + 2 - static_cast<int>(kMaxBreadcrumbs) +
                  static_cast<int>(i));
  }
}

// A breadcrumb file is read up to its first bad object; breadcrumbs without
// a timestamp string sort first; breadcrumbs that convert to nothing are
// left out.
TEST(EventPayloadJson, MalformedBreadcrumbs) {
  Packer event;
  event.Map(0);
  Packer good_then_bad;
  good_then_bad.Crumb("2026-01-02", 2).Crumb("2026-01-03", 3);
  std::string cut = good_then_bad.bytes();
  cut.append("\xc1");                  // never-used byte: the file ends here
  Packer after;
  after.Crumb("2026-01-09", 9);
  // Breadcrumb 9 lies after the bad byte, so it never appears, though it would be the newest.
  cut.append(after.bytes());

  Packer untimed;
  untimed.Map(1).Str("n");
  msgpack_pack_int(untimed.get(), 0);  // no timestamp: sorts first
  untimed.Map(2).Str("timestamp");
  // The timestamp exists but is an int, so like the first map it sorts as the empty string.
  msgpack_pack_int(untimed.get(), 5);  // not a string: sorts first too
  untimed.Str("n");
  msgpack_pack_int(untimed.get(), 10);
  msgpack_pack_bin(untimed.get(), 0);  // converts to nothing
  untimed.Crumb("2026-01-01", 1);

  Packer truncated;
  truncated.Crumb("2026-01-04", 4);
  std::string truncated_bytes = truncated.bytes();
  // Dropping the last byte truncates the file's only object, so this file contributes nothing.
  truncated_bytes.pop_back();

  const std::string payload = EventPayloadJson(
      event.bytes(), {cut, untimed.bytes(), truncated_bytes, ""});
  const json parsed = json::parse(payload, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << payload;
  // Four objects in the fullest file; the newest four are the bin (sorted
  // first, left out), then 1, 2 and 3.
  std::vector<int> order;
  for (const json& crumb : parsed["breadcrumbs"])
    order.push_back(crumb["n"].get<int>());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // The exact text also shows that the left-out entries leave no stray commas, and that member
  // order within each breadcrumb is kept.
  EXPECT_EQ(payload,
            "{\"breadcrumbs\":["
            "{\"timestamp\":\"2026-01-01\",\"n\":1},"
            "{\"timestamp\":\"2026-01-02\",\"n\":2},"
            "{\"timestamp\":\"2026-01-03\",\"n\":3}]}");
}

}  // namespace
}  // namespace wrenfold
