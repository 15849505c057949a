// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_wrenfold_info_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "snapshot/test_support/test_snapshots.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

// Looks up the stream's directory entry and expects it to exist and to span exactly the 64-byte
// fixed record. Returns a pointer into |file| at that location, or null when the entry is missing,
// after recording a test failure.
const MinidumpWrenfoldInfo* InfoOf(const std::string& file) {
  const MINIDUMP_DIRECTORY* entry = FindStream(file, kMinidumpStreamTypeWrenfoldInfo);
  EXPECT_TRUE(entry);
  if (!entry)
    return nullptr;
  EXPECT_EQ(entry->Location.DataSize, 64u);
  return RecordAtLocation<MinidumpWrenfoldInfo>(file, entry->Location);
}

// Reads an RVA list: a 4-byte count followed by one 4-byte RVA per string, so two strings need a
// DataSize of 4 + 4 * 2 = 12. Returns an empty vector when no record can be read at |location|.
std::vector<std::string> StringListAt(const std::string& file,
                                      const MINIDUMP_LOCATION_DESCRIPTOR& location) {
  std::vector<std::string> strings;
  const auto* list = RecordAtLocation<MinidumpRVAList>(file, location);
  if (!list)
    return strings;
  EXPECT_EQ(location.DataSize, 4 + 4 * list->count);
  for (uint32_t index = 0; index < list->count; ++index)
    strings.push_back(UTF8StringAt(file, list->children[index]));
  return strings;
}

// A report ID alone makes the stream present. Every reference it could hold stays a zero
// descriptor, yet the address mask is still copied into the record.
TEST(MinidumpWrenfoldInfoWriter, ReportIDAloneGivesBareRecord) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  ASSERT_TRUE(snapshot.report_id.InitializeFromString(
      "01234567-89ab-cdef-0123-456789abcdef"));
  snapshot.system->address_mask = 0x0000ffffffffffff;
  const std::string file = WriteMinidumpOf(snapshot);
  const MinidumpWrenfoldInfo* info = InfoOf(file);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, 1u);
  EXPECT_EQ(info->report_id, snapshot.report_id);
  UUID zero;
  zero.InitializeToZero();
  EXPECT_EQ(info->client_id, zero);
  EXPECT_EQ(info->simple_annotations.DataSize, 0u);
  EXPECT_EQ(info->simple_annotations.Rva, 0u);
  EXPECT_EQ(info->module_list.DataSize, 0u);
  EXPECT_EQ(info->module_list.Rva, 0u);
  EXPECT_EQ(info->reserved, 0u);
  // The unary plus hands EXPECT_EQ a copy of the field instead of a reference to it.
  EXPECT_EQ(+info->address_mask, 0x0000ffffffffffffu);
}

// Each case starts from a fresh one-thread snapshot, changes one thing, and checks whether the
// stream appears. This follows IsUseful: a mask alone, or a module with nothing annotated, does
// not count.
TEST(MinidumpWrenfoldInfoWriter, WhichSnapshotsGetTheStream) {
  struct Case {
    const char* name;
    void (*set)(TestProcessSnapshot*);
    bool present;
  };
  const Case cases[] = {
      {"nothing", [](TestProcessSnapshot*) {}, false},
      {"address mask only",
       [](TestProcessSnapshot* s) { s->system->address_mask = 0xff; }, false},
      {"client ID",
       [](TestProcessSnapshot* s) { s->client_id.InitializeWithNew(); }, true},
      {"process annotation",
       [](TestProcessSnapshot* s) { s->annotations_simple_map["k"] = "v"; },
       true},
      {"module annotation",
       [](TestProcessSnapshot* s) {
         // One non-empty list annotation is enough to make the module, and so the stream, useful.
         s->AddModule("m")->annotations_vector = {"x"};
       },
       true},
      {"module without annotations",
       [](TestProcessSnapshot* s) { s->AddModule("m"); }, false},
  };
  for (const Case& test_case : cases) {
    // Labels any failure below with the case's name, since the loop body is shared.
    SCOPED_TRACE(test_case.name);
    TestProcessSnapshot snapshot;
    snapshot.AddThread(1);
    test_case.set(&snapshot);
    const std::string file = WriteMinidumpOf(snapshot);
    EXPECT_EQ(FindStream(file, kMinidumpStreamTypeWrenfoldInfo) != nullptr,
              test_case.present);
  }
}

TEST(MinidumpWrenfoldInfoWriter, ProcessAndModuleAnnotations) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(1);
  snapshot.client_id.InitializeWithNew();
  snapshot.annotations_simple_map = {{"prod", "app"}, {"ver", "1.0"}};
  TestModuleSnapshot* m0 = snapshot.AddModule("m0");
  m0->annotations_vector = {"first", "second"};
  m0->annotations_simple_map = {{"b", "2"}, {"a", "1"}};
  m0->annotation_objects = {AnnotationSnapshot("name", 1, {'t', 'x', 't'})};
  // m1 has no annotations and is left out of the list, so the two links carry indexes 0 and 2 in
  // the module list stream.
  snapshot.AddModule("m1");
  TestModuleSnapshot* m2 = snapshot.AddModule("m2");
  m2->annotation_objects = {AnnotationSnapshot("empty", 0x8001, {}),
                            AnnotationSnapshot("bin", 0x8002, {0, 0xff})};

  const std::string file = WriteMinidumpOf(snapshot);
  const MinidumpWrenfoldInfo* info = InfoOf(file);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->client_id, snapshot.client_id);
  EXPECT_EQ(DictionaryAt(file, info->simple_annotations),
            snapshot.annotations_simple_map);

  const auto* list =
      RecordAtLocation<MinidumpModuleWrenfoldInfoList>(file, info->module_list);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count, 2u);
  // A 4-byte count plus 12 bytes per link: a 4-byte module index and an 8-byte location
  // descriptor.
  EXPECT_EQ(info->module_list.DataSize, 4u + 2 * 12);
  EXPECT_EQ(list->modules[0].minidump_module_list_index, 0u);
  EXPECT_EQ(list->modules[1].minidump_module_list_index, 2u);

  // Module 0: all three kinds.
  ASSERT_EQ(list->modules[0].location.DataSize, 28u);
  // The 28 bytes checked above are a 4-byte version followed by three 8-byte location descriptors.
  const auto* module0 = RecordAtLocation<MinidumpModuleWrenfoldInfo>(
      file, list->modules[0].location);
  ASSERT_TRUE(module0);
  EXPECT_EQ(module0->version, 1u);
  EXPECT_EQ(StringListAt(file, module0->list_annotations),
            m0->annotations_vector);
  EXPECT_EQ(DictionaryAt(file, module0->simple_annotations),
            m0->annotations_simple_map);
  const auto* objects0 =
      RecordAtLocation<MinidumpAnnotationList>(file, module0->annotation_objects);
  ASSERT_TRUE(objects0);
  ASSERT_EQ(objects0->count, 1u);
  // A 4-byte count followed by one 12-byte entry per annotation object.
  EXPECT_EQ(module0->annotation_objects.DataSize, 4u + 12);
  EXPECT_EQ(UTF8StringAt(file, objects0->objects[0].name), "name");
  EXPECT_EQ(objects0->objects[0].type, 1);
  EXPECT_EQ(objects0->objects[0].reserved, 0);
  EXPECT_EQ(ByteArrayAt(file, objects0->objects[0].value),
            std::vector<uint8_t>({'t', 'x', 't'}));

  // Module 2: only annotation objects; an empty value still has its array.
  const auto* module2 = RecordAtLocation<MinidumpModuleWrenfoldInfo>(
      file, list->modules[1].location);
  ASSERT_TRUE(module2);
  // Kinds a module lacks are written as zero descriptors rather than as empty records.
  EXPECT_EQ(module2->list_annotations.Rva, 0u);
  EXPECT_EQ(module2->list_annotations.DataSize, 0u);
  EXPECT_EQ(module2->simple_annotations.Rva, 0u);
  const auto* objects2 =
      RecordAtLocation<MinidumpAnnotationList>(file, module2->annotation_objects);
  ASSERT_TRUE(objects2);
  ASSERT_EQ(objects2->count, 2u);
  EXPECT_EQ(objects2->objects[0].type, 0x8001);
  // An empty value still gets its own zero-length byte array, so its RVA is not zero.
  EXPECT_NE(objects2->objects[0].value, 0u);
  EXPECT_TRUE(ByteArrayAt(file, objects2->objects[0].value).empty());
  EXPECT_EQ(ByteArrayAt(file, objects2->objects[1].value),
            std::vector<uint8_t>({0, 0xff}));

  // Depth-first layout: stream record, process dictionary, module list,
  // then each module's record before its annotations.
  const MINIDUMP_DIRECTORY* entry = FindStream(file, kMinidumpStreamTypeWrenfoldInfo);
  // The process dictionary directly follows the 64-byte stream record. Offset 64 past a 4-aligned
  // start needs no padding.
  EXPECT_EQ(info->simple_annotations.Rva, entry->Location.Rva + 64);
  EXPECT_LT(info->simple_annotations.Rva, info->module_list.Rva);
  EXPECT_LT(info->module_list.Rva, list->modules[0].location.Rva);
  EXPECT_LT(list->modules[0].location.Rva, module0->list_annotations.Rva);
  EXPECT_LT(module0->list_annotations.Rva, module0->simple_annotations.Rva);
  EXPECT_LT(module0->simple_annotations.Rva, module0->annotation_objects.Rva);
  // Module 0's whole subtree is laid out before module 1's record, which confirms the depth-first
  // order.
  EXPECT_LT(module0->annotation_objects.Rva, list->modules[1].location.Rva);
}

// size_t{1} << 32 is 4294967296, one more than the largest 32-bit value. AddModule must log and
// drop the module rather than truncate the index to 0.
TEST(MinidumpModuleWrenfoldInfoListWriter, IndexBeyond32BitsIsDropped) {
  MinidumpModuleWrenfoldInfoListWriter list;
  auto module = std::make_unique<MinidumpModuleWrenfoldInfoWriter>();
  auto annotations = std::make_unique<MinidumpAnnotationListWriter>();
  annotations->InitializeFromList({AnnotationSnapshot("a", 1, {1})});
  module->SetAnnotationObjects(std::move(annotations));
  // Confirms the module is useful on its own, so the drop can only come from the index.
  ASSERT_TRUE(module->IsUseful());
  LogCapture log;
  list.AddModule(std::move(module), size_t{1} << 32);
  const std::vector<std::string> messages = log.Messages();
  EXPECT_FALSE(list.IsUseful());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("minidump_module_list_index 4294967296 out of range"),
            std::string::npos);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
