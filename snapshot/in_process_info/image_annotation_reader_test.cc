// Copyright 2026 The Wrenfold Authors
//
// Simple annotations and annotation lists built in memory, in both widths,
// and served by FakeProcessMemory: 32-bit x86 programs cannot run on the
// test machines, and no real client holds the hostile lists below. Reading
// a real client is tested in wrenfold_info_reader_live_test.cc.

#include "snapshot/in_process_info/image_annotation_reader.h"

#include <stddef.h>
#include <string.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "protocol/annotation_records.h"
#include "protocol/traits.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using internal::Traits32;
using internal::Traits64;
using test::FakeProcessMemory;
using test::LogCapture;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(ImageAnnotationReader, SimpleMap) {
  constexpr VMAddress kAddress = 0x10000;
  auto dictionary = std::make_unique<internal::SimpleStringDictionaryRecord>();
  memset(dictionary.get(), 0, sizeof(*dictionary));
  auto set = [&](size_t index, const std::string& key, const std::string& value) {
    auto& entry = dictionary->entries[index];
    memcpy(entry.key, key.data(), std::min(key.size(), sizeof(entry.key)));
    memcpy(entry.value, value.data(),
           std::min(value.size(), sizeof(entry.value)));
  };
  set(0, "first", "1");
  set(1, "", "value of a free entry");
  set(2, std::string(256, 'k'), std::string(256, 'v'));  // no NULs at all
  set(5, "first", "2");                                  // duplicate
  set(63, "last", "");

  FakeProcessMemory memory;
  memory.AddValue(kAddress, *dictionary);
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory, true));
  ImageAnnotationReader reader(&range);

  std::map<std::string, std::string> annotations;
  LogCapture log;
  ASSERT_TRUE(reader.SimpleMap(kAddress, &annotations));
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{"duplicate simple annotation first 2"});
  const std::map<std::string, std::string> expected = {
      {"first", "1"},
      {std::string(256, 'k'), std::string(256, 'v')},
      {"last", ""},
  };
  EXPECT_EQ(annotations, expected);

  // A dictionary that is one byte short of readable is not read at all.
  std::map<std::string, std::string> none;
  EXPECT_FALSE(reader.SimpleMap(kAddress + 1, &none));
  EXPECT_TRUE(none.empty());
}

// Lays out annotation lists in fake memory in the width of |Traits|. Every
// object gets its own segment with a hole after it, so that reading past
// any of them fails.
template <typename Traits>
class AnnotationListTest : public testing::Test {
 protected:
  using Annotation = internal::AnnotationRecord<Traits>;
  using List = internal::AnnotationListRecord<Traits>;

  // A hole: nothing is ever placed here.
  static constexpr VMAddress kHole = 0x8000;

  AnnotationListTest() : next_(0x10000) {
    EXPECT_TRUE(range_.Initialize(&memory_, Traits::kIs64Bit));
  }

  // An address for |size| bytes.
  VMAddress Reserve(size_t size) {
    const VMAddress address = next_;
    next_ += (size + 0x100) & ~VMAddress{0xff};
    return address;
  }

  VMAddress Place(const std::string& bytes) {
    const VMAddress address = Reserve(bytes.size());
    memory_.AddSegment(address, bytes);
    return address;
  }

  // An annotation record at a reserved |address|.
  struct Node {
    VMAddress address;
    Annotation record;
  };

  // A node named |name| with |value| (placed unless null).
  Node MakeNode(const char* name, uint16_t type, const std::string& value) {
    Node node;
    memset(&node.record, 0, sizeof(node.record));
    node.address = Reserve(sizeof(Annotation));
    node.record.name =
        name ? static_cast<typename Traits::Pointer>(
                   Place(std::string(name) + '\0'))
             : kHole;
    node.record.value = static_cast<typename Traits::Pointer>(Place(value));
    node.record.size = static_cast<uint32_t>(value.size());
    node.record.type = type;
    return node;
  }

  // Links |nodes| in order from a new list's head; the last links to
  // |last_link| if given, else to the tail. Places everything; returns the
  // list's address.
  VMAddress MakeList(std::vector<Node>& nodes,
                     std::optional<VMAddress> last_link = std::nullopt) {
    List list;
    memset(&list, 0, sizeof(list));
    const VMAddress address = Reserve(sizeof(list));
    const VMAddress tail = address + offsetof(List, tail);
    list.tail_pointer = static_cast<typename Traits::Pointer>(tail);
    list.head.link_node = static_cast<typename Traits::Pointer>(
        nodes.empty() ? tail : nodes[0].address);
    for (size_t i = 0; i < nodes.size(); ++i) {
      const VMAddress link = i + 1 < nodes.size() ? nodes[i + 1].address
                             : last_link          ? *last_link
                                                  : tail;
      nodes[i].record.link_node = static_cast<typename Traits::Pointer>(link);
      memory_.AddValue(nodes[i].address, nodes[i].record);
    }
    memory_.AddValue(address, list);
    return address;
  }

  // Reads the list at |address|; messages_ gets what was logged.
  bool Read(VMAddress address, std::vector<AnnotationSnapshot>* annotations) {
    ImageAnnotationReader reader(&range_);
    LogCapture log;
    const bool result = reader.AnnotationsList(address, annotations);
    messages_ = log.Messages();
    return result;
  }

  FakeProcessMemory memory_;
  ProcessMemoryRange range_;
  std::vector<std::string> messages_;
  VMAddress next_;
};

using Widths = testing::Types<Traits32, Traits64>;
TYPED_TEST_SUITE(AnnotationListTest, Widths);

TYPED_TEST(AnnotationListTest, ReadsSetAnnotationsAndSkipsUnreadableOnes) {
  const std::string big(30000, 'b');
  std::vector<typename TestFixture::Node> nodes = {
      this->MakeNode("one", 1, "moocow"),
      this->MakeNode("unset", 1, ""),           // size 0: skipped silently
      this->MakeNode(nullptr, 1, "x"),          // name in a hole
      this->MakeNode("lost value", 1, "xyz"),   // value in a hole (below)
      this->MakeNode("big", 0x8001, big),       // cut to 20480 bytes
      this->MakeNode("unterminated", 1, "v"),   // name without a NUL (below)
  };
  nodes[3].record.value = TestFixture::kHole;
  nodes[5].record.name = static_cast<decltype(nodes[5].record.name)>(
      this->Place(std::string(internal::kAnnotationNameMaxLength, 'n') + '\0'));
  const VMAddress list = this->MakeList(nodes);

  std::vector<AnnotationSnapshot> annotations;
  ASSERT_TRUE(this->Read(list, &annotations));
  const std::vector<AnnotationSnapshot> expected = {
      AnnotationSnapshot("one", 1, Bytes("moocow")),
      AnnotationSnapshot("big", 0x8001,
                         Bytes(big.substr(0, internal::kAnnotationValueMaxSize))),
  };
  EXPECT_EQ(annotations, expected);
  EXPECT_THAT(this->messages_,
              Contains(HasSubstr("could not read annotation name at index 2")));
  EXPECT_THAT(
      this->messages_,
      Contains(HasSubstr("could not read annotation value at index 3")));
  EXPECT_THAT(this->messages_,
              Contains(HasSubstr("could not read annotation name at index 5")));
  EXPECT_THAT(this->messages_, Not(Contains(HasSubstr("index 1"))));
}

TYPED_TEST(AnnotationListTest, EmptyList) {
  std::vector<typename TestFixture::Node> nodes;
  const VMAddress list = this->MakeList(nodes);
  std::vector<AnnotationSnapshot> annotations;
  ASSERT_TRUE(this->Read(list, &annotations));
  EXPECT_TRUE(annotations.empty());
  EXPECT_TRUE(this->messages_.empty());
}

// A list whose nodes loop without reaching the tail ends after the most
// annotations a list may have; what was read is kept.
TYPED_TEST(AnnotationListTest, CyclesEndAfterTheMostAnnotations) {
  for (size_t loop_to : {0, 2}) {  // a cycle through all, or a tail loop
    SCOPED_TRACE(loop_to);
    std::vector<typename TestFixture::Node> nodes = {
        this->MakeNode("a", 1, "1"),
        this->MakeNode("b", 1, "2"),
        this->MakeNode("c", 1, "3"),
    };
    const VMAddress list = this->MakeList(nodes, nodes[loop_to].address);

    std::vector<AnnotationSnapshot> annotations;
    ASSERT_TRUE(this->Read(list, &annotations));
    ASSERT_EQ(annotations.size(), internal::kMaxNumberOfAnnotations);
    EXPECT_EQ(annotations[0].name, "a");
    EXPECT_EQ(annotations[3].name, loop_to == 0 ? "a" : "c");
    EXPECT_THAT(
        this->messages_,
        Contains(HasSubstr("annotation list not ended after 400 annotations")));
  }
}

// Unset annotations count towards the bound too, so a cycle of unset
// annotations also ends.
TYPED_TEST(AnnotationListTest, CycleOfUnsetAnnotationsEnds) {
  std::vector<typename TestFixture::Node> nodes = {
      this->MakeNode("unset", 1, ""),
  };
  const VMAddress list = this->MakeList(nodes, nodes[0].address);
  const size_t reads_before = this->memory_.read_count();
  std::vector<AnnotationSnapshot> annotations;
  ASSERT_TRUE(this->Read(list, &annotations));
  EXPECT_TRUE(annotations.empty());
  // The list plus one read per visit.
  EXPECT_EQ(this->memory_.read_count() - reads_before,
            1 + internal::kMaxNumberOfAnnotations);
}

TYPED_TEST(AnnotationListTest, UnreadableListOrNodeFails) {
  std::vector<AnnotationSnapshot> annotations;
  EXPECT_FALSE(this->Read(TestFixture::kHole, &annotations));
  EXPECT_THAT(this->messages_,
              Contains(HasSubstr("could not read annotation list")));

  for (VMAddress bad_link : {VMAddress{0}, VMAddress{TestFixture::kHole}}) {
    SCOPED_TRACE(bad_link);
    std::vector<typename TestFixture::Node> nodes = {
        this->MakeNode("a", 1, "1"),
        this->MakeNode("b", 1, "2"),
    };
    const VMAddress list = this->MakeList(nodes, bad_link);
    annotations.clear();
    EXPECT_FALSE(this->Read(list, &annotations));
    EXPECT_THAT(this->messages_,
                Contains(HasSubstr("could not read annotation at index 2")));
    // What was read before stays.
    const std::vector<AnnotationSnapshot> expected = {
        AnnotationSnapshot("a", 1, Bytes("1")),
        AnnotationSnapshot("b", 1, Bytes("2")),
    };
    EXPECT_EQ(annotations, expected);
  }
}

// A 32-bit list is read with 32-bit pointers: a 64-bit reading of the same
// bytes would take two pointers for one.
TEST(AnnotationListWidth, ThirtyTwoBitLayout) {
  using List = internal::AnnotationListRecord<Traits32>;
  using Annotation = internal::AnnotationRecord<Traits32>;
  FakeProcessMemory memory;
  memory.AddSegment(0x3000, std::string("name\0", 5));
  memory.AddSegment(0x3100, std::string("value"));
  Annotation node = {};
  node.link_node = 0x1000 + offsetof(List, tail);
  node.name = 0x3000;
  node.value = 0x3100;
  node.size = 5;
  node.type = 1;
  memory.AddValue(0x2000, node);
  List list = {};
  list.tail_pointer = 0x1000 + offsetof(List, tail);
  list.head.link_node = 0x2000;
  memory.AddValue(0x1000, list);

  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory, false));
  ImageAnnotationReader reader(&range);
  std::vector<AnnotationSnapshot> annotations;
  ASSERT_TRUE(reader.AnnotationsList(0x1000, &annotations));
  EXPECT_EQ(annotations, std::vector<AnnotationSnapshot>{AnnotationSnapshot(
                             "name", 1, Bytes("value"))});
}

}  // namespace
}  // namespace wrenfold
