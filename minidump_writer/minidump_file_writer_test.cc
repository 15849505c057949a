// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_file_writer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_writer/minidump_user_extension_stream_data_source.h"
#include "snapshot/test_support/test_snapshots.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "util/file/string_file.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

// A snapshot with something for every stream.
void FillFullSnapshot(TestProcessSnapshot* snapshot) {
  snapshot->process_id = 1234;
  snapshot->snapshot_time.tv_sec = 1700000000;
  snapshot->report_id.InitializeWithNew();
  // Naming this thread makes the thread name stream appear. Its ID matches the exception's, so the
  // exception's thread is found in the ID map.
  TestThreadSnapshot* thread = snapshot->AddThread(1234);
  thread->name = "main";
  // This stack and the next thread's become two of the memory list's ranges.
  thread->stack = std::make_unique<TestMemorySnapshot>(0x7000, 0x100, 1);
  snapshot->AddThread(1235)->stack =
      std::make_unique<TestMemorySnapshot>(0x9000, 0x80, 2);
  // An exception snapshot adds the exception stream.
  snapshot->exception = std::make_unique<TestExceptionSnapshot>();
  snapshot->exception->thread_id = 1234;
  snapshot->exception->exception = 11;
  TestModuleSnapshot* module = snapshot->AddModule("/bin/app");
  module->build_id = {1, 2, 3, 4};
  // A 7-byte custom stream; the test below expects its bytes to run from 0x40 to 0x46.
  auto stream_memory = std::make_unique<TestMemorySnapshot>(0, 7, 0x40);
  module->custom_streams.push_back(std::make_unique<UserMinidumpStream>(
      0x12345678, stream_memory.release()));
  // The unloaded module, the memory map region and the handle each make their optional stream
  // appear.
  snapshot->unloaded_modules.emplace_back(0x1000, 0x2000, 0, 0, "gone.so");
  MINIDUMP_MEMORY_INFO info = {};
  info.BaseAddress = 0x7000;
  info.RegionSize = 0x1000;
  snapshot->memory_map.push_back(
      std::make_unique<TestMemoryMapRegionSnapshot>(info));
  HandleSnapshot handle;
  handle.type_name = "File";
  handle.handle = 3;
  snapshot->handles.push_back(handle);
  // Process extra memory, expected as the last memory range, at 0x20000.
  snapshot->extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(0x20000, 0x10, 3));
}

TEST(MinidumpFileWriter, FullSnapshotWritesEveryStreamInOrder) {
  TestProcessSnapshot snapshot;
  FillFullSnapshot(&snapshot);
  const std::string file = WriteMinidumpOf(snapshot);

  // The order in which InitializeFromSnapshot() adds streams, with the module's custom stream just
  // before the memory list.
  const std::vector<uint32_t> expected = {
      kMinidumpStreamTypeSystemInfo,         kMinidumpStreamTypeMiscInfo,
      kMinidumpStreamTypeThreadList,         kMinidumpStreamTypeThreadNameList,
      kMinidumpStreamTypeException,          kMinidumpStreamTypeModuleList,
      kMinidumpStreamTypeUnloadedModuleList, kMinidumpStreamTypeWrenfoldInfo,
      kMinidumpStreamTypeMemoryInfoList,     kMinidumpStreamTypeHandleData,
      0x12345678,                            kMinidumpStreamTypeMemoryList,
  };
  EXPECT_EQ(StreamTypes(file), expected);

  const MINIDUMP_HEADER* header = Header(file);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->TimeDateStamp, 1700000000u);
  // No extended-state data, so no flag beyond MiniDumpNormal is set. The unary plus passes a copy
  // rather than a reference to the header field.
  EXPECT_EQ(+header->Flags, 0u);

  const MINIDUMP_DIRECTORY* user = FindStream(file, 0x12345678);
  ASSERT_TRUE(user);
  ASSERT_EQ(user->Location.DataSize, 7u);
  const auto* user_bytes =
      static_cast<const uint8_t*>(BytesAt(file, user->Location.Rva, 7));
  ASSERT_TRUE(user_bytes);
  EXPECT_EQ(user_bytes[0], 0x40);
  EXPECT_EQ(user_bytes[6], 0x46);

  // All structural data comes before all memory contents: the last memory
  // range ends the file.
  const auto* memory_list =
      StreamRecord<MINIDUMP_MEMORY_LIST>(file, kMinidumpStreamTypeMemoryList);
  ASSERT_TRUE(memory_list);
  // The two thread stacks and the process's extra memory.
  ASSERT_EQ(memory_list->NumberOfMemoryRanges, 3u);
  const MINIDUMP_MEMORY_DESCRIPTOR& last = memory_list->MemoryRanges[2];
  EXPECT_EQ(+last.StartOfMemoryRange, 0x20000u);
  // The last memory range ends exactly at the end of the file.
  EXPECT_EQ(uint64_t{last.Memory.Rva} + last.Memory.DataSize, file.size());
  uint32_t lowest_memory_rva = memory_list->MemoryRanges[0].Memory.Rva;
  // Every non-empty stream ends at or before the point where the first memory range starts.
  for (const MINIDUMP_DIRECTORY& entry : Directory(file)) {
    if (entry.Location.DataSize > 0) {
      EXPECT_LE(uint64_t{entry.Location.Rva} + entry.Location.DataSize,
                lowest_memory_rva);
    }
  }
}

TEST(MinidumpFileWriter, SeekingAndSequentialWritesOfASnapshotAreIdentical) {
  TestProcessSnapshot snapshot;
  FillFullSnapshot(&snapshot);
  const std::string with_seek = WriteMinidumpOf(snapshot, true);
  const std::string without_seek = WriteMinidumpOf(snapshot, false);
  // The seeking write only adds a second copy of the header over the first, so both writes produce
  // the same bytes.
  EXPECT_EQ(with_seek, without_seek);
  EXPECT_GT(with_seek.size(), 1000u);
}

TEST(MinidumpFileWriter, MinimalSnapshotOmitsOptionalStreams) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(5);
  snapshot.system->address_mask = 0xffff;  // alone, not worth a stream
  const std::string file = WriteMinidumpOf(snapshot);
  // With no thread names, exception, unloaded modules, memory map, handles or custom streams, only
  // the streams always added remain.
  const std::vector<uint32_t> expected = {
      kMinidumpStreamTypeSystemInfo, kMinidumpStreamTypeMiscInfo,
      kMinidumpStreamTypeThreadList, kMinidumpStreamTypeModuleList,
      kMinidumpStreamTypeMemoryList,
  };
  EXPECT_EQ(StreamTypes(file), expected);
}

TEST(MinidumpFileWriter, ModuleStreamsCannotReplaceExistingStreams) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(5);
  TestModuleSnapshot* module = snapshot.AddModule("lib.so");
  // The memory list is refused by its explicit check and system info by AddStream() as already
  // present. 0x40000000 appears twice, and the second is refused as a duplicate.
  for (uint32_t type : {uint32_t{kMinidumpStreamTypeMemoryList},
                        uint32_t{kMinidumpStreamTypeSystemInfo},
                        uint32_t{0x40000000}, uint32_t{0x40000000}}) {
    module->custom_streams.push_back(std::make_unique<UserMinidumpStream>(
        type, new TestMemorySnapshot(0, 4, 0)));
  }
  LogCapture log;
  const std::string file = WriteMinidumpOf(snapshot);
  const std::vector<std::string> messages = log.Messages();
  std::vector<std::string> warnings;
  for (const std::string& message : messages) {
    if (message.find("discarding duplicate stream of type") != std::string::npos)
      warnings.push_back(message);
  }
  // One warning per refused stream, in the module's order.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("type 5"), std::string::npos);
  EXPECT_NE(warnings[1].find("type 7"), std::string::npos);
  EXPECT_NE(warnings[2].find("type 1073741824"), std::string::npos);

  // The first 0x40000000 stream is kept, ahead of the memory list.
  const std::vector<uint32_t> expected = {
      kMinidumpStreamTypeSystemInfo, kMinidumpStreamTypeMiscInfo,
      kMinidumpStreamTypeThreadList, kMinidumpStreamTypeModuleList,
      0x40000000,                    kMinidumpStreamTypeMemoryList,
  };
  EXPECT_EQ(StreamTypes(file), expected);
}

// An extension stream source supplying |pieces|, claiming |claimed_size|.
class TestDataSource final : public MinidumpUserExtensionStreamDataSource {
 public:
  // ContentsSize() reports |claimed_size| whatever the pieces hold, so a case can make the two
  // disagree.
  TestDataSource(uint32_t type,
                 std::vector<std::string> pieces,
                 size_t claimed_size)
      : MinidumpUserExtensionStreamDataSource(type),
        pieces_(std::move(pieces)),
        claimed_size_(claimed_size) {}

  size_t ContentsSize() override { return claimed_size_; }
  bool ReadContents(Delegate* delegate) override {
    // Stops at the first piece the delegate rejects.
    for (const std::string& piece : pieces_) {
      if (!delegate->ExtensionStreamDataSourceRead(piece.data(), piece.size()))
        return false;
    }
    return true;
  }

 private:
  std::vector<std::string> pieces_;
  size_t claimed_size_;
};

TEST(MinidumpFileWriter, UserExtensionStreams) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    size_t claimed_size;
    bool succeeds;
  };
  // Each case's pieces must add up to its claimed size for the write to succeed.
  const Case cases[] = {
      {"pieces", {"abc", "", "defg"}, 7, true},
      {"empty", {}, 0, true},
      // Contents that disagree with their size would shift everything
      // placed after them.
      {"longer", {"abcdefgh"}, 7, false},
      {"shorter", {"abc"}, 7, false},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    TestProcessSnapshot snapshot;
    snapshot.AddThread(5);
    MinidumpFileWriter writer;
    writer.InitializeFromSnapshot(&snapshot);
    ASSERT_TRUE(writer.AddUserExtensionStream(std::make_unique<TestDataSource>(
        0x40000001, test_case.pieces, test_case.claimed_size)));
    // The same type again is refused.
    EXPECT_FALSE(writer.AddUserExtensionStream(
        std::make_unique<TestDataSource>(0x40000001, std::vector<std::string>{}, 0)));
    StringFile file;
    LogCapture log;
    // WriteEverything() seeks, so a failed write never reaches the header rewrite.
    EXPECT_EQ(writer.WriteEverything(&file), test_case.succeeds);
    log.Messages();
    if (!test_case.succeeds) {
      // The signature is written only after everything else succeeded.
      EXPECT_EQ(file.string().substr(0, 4), std::string(4, '\0'));
      continue;
    }
    const std::vector<uint32_t> types = StreamTypes(file.string());
    ASSERT_FALSE(types.empty());
    // The extension stream was added after InitializeFromSnapshot(), so it follows the memory
    // list.
    EXPECT_EQ(types.back(), 0x40000001u);  // after the memory list
    const MINIDUMP_DIRECTORY* entry = FindStream(file.string(), 0x40000001);
    ASSERT_TRUE(entry);
    // The directory records the claimed size, and the bytes at its RVA are the pieces joined
    // together.
    ASSERT_EQ(entry->Location.DataSize, test_case.claimed_size);
    std::string expected;
    for (const std::string& piece : test_case.pieces)
      expected += piece;
    EXPECT_EQ(file.string().substr(entry->Location.Rva, entry->Location.DataSize),
              expected);
  }
}

TEST(MinidumpUserStreamWriter, StreamWithoutMemoryHasSizeZero) {
  TestProcessSnapshot snapshot;
  snapshot.AddThread(5);
  snapshot.AddModule("lib.so")->custom_streams.push_back(
      std::make_unique<UserMinidumpStream>(0x40000002, nullptr));
  const std::string file = WriteMinidumpOf(snapshot);
  const MINIDUMP_DIRECTORY* entry = FindStream(file, 0x40000002);
  ASSERT_TRUE(entry);
  // It is still written, with a size of zero, and is never checked for readability.
  EXPECT_EQ(entry->Location.DataSize, 0u);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
