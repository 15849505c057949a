// Copyright 2026 The Wrenfold Authors

#include "snapshot/memory_snapshot.h"

#include <memory>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "snapshot/memory_snapshot_generic.h"
#include "snapshot/wrenfold_info_client_options.h"
#include "util/process/test_support/fake_process_memory.h"

namespace wrenfold {
namespace {

using internal::MemorySnapshotGeneric;

// Records what one Read() delivered.
class RecordingDelegate final : public MemorySnapshot::Delegate {
 public:
  // |result| is what each call returns, so tests can see that Read() passes the delegate's answer
  // on.
  explicit RecordingDelegate(bool result) : result_(result) {}

  bool MemorySnapshotDelegateRead(void* data, size_t size) override {
    ++calls;
    data_was_null = data == nullptr;
    // The bytes are kept as a string so they can be compared directly with text segments.
    bytes.assign(static_cast<const char*>(data), size);
    return result_;
  }

  int calls = 0;
  bool data_was_null = false;
  std::string bytes;

 private:
  const bool result_;
};

struct MergeCase {
  const char* what;
  uint64_t a_address, a_size;
  uint64_t b_address, b_size;
  // The pair is (address, size). For example, 0x1000+0x1000 abutting 0x2000+0x10 gives (0x1000,
  // 0x1010).
  std::optional<std::pair<uint64_t, uint64_t>> merged;  // nullopt: refused
  const char* message;                                  // logged on refusal
};

// Each case goes through both DetermineMergedRange and MergeWithOtherSnapshot. Messages are
// matched as substrings of the log, and sizes appear in decimal (0x1000 is 4096).
const MergeCase kMergeCases[] = {
    {"abutting", 0x1000, 0x1000, 0x2000, 0x10, {{0x1000, 0x1010}}, nullptr},
    {"abutting, reversed", 0x2000, 0x10, 0x1000, 0x1000, {{0x1000, 0x1010}},
     nullptr},
    {"identical", 0x1000, 0x1000, 0x1000, 0x1000, {{0x1000, 0x1000}}, nullptr},
    {"overlapping", 0x1000, 0x1000, 0x1800, 0x1000, {{0x1000, 0x1800}},
     nullptr},
    {"contained", 0x1000, 0x1000, 0x1100, 0x10, {{0x1000, 0x1000}}, nullptr},
    {"one byte apart", 0x1000, 0x1000, 0x2001, 0x10, std::nullopt,
     "ranges not overlapping or abutting: (0x1000, size 4096) and (0x2001, "
     "size 16)"},
    {"first empty", 0x1000, 0, 0x1000, 0x10, std::nullopt,
     "invalid empty range at 0x1000"},
    {"second empty", 0x1000, 0x10, 0x1010, 0, std::nullopt,
     "invalid empty range at 0x1010"},
    {"first wraps", 0xfffffffffffff000, 0x2000, 0x1000, 0x10, std::nullopt,
     "invalid range at 0xfffffffffffff000, size 8192"},
    {"second wraps", 0x1000, 0x10, 0xffffffffffffff00, 0x101, std::nullopt,
     "invalid range at 0xffffffffffffff00, size 257"},
};

TEST(MemorySnapshot, MergeRule) {
  test::FakeProcessMemory memory;
  for (const MergeCase& test : kMergeCases) {
    SCOPED_TRACE(test.what);
    MemorySnapshotGeneric a;
    a.Initialize(&memory, test.a_address, test.a_size);
    MemorySnapshotGeneric b;
    b.Initialize(&memory, test.b_address, test.b_size);

    // A null |merged| tests the rule on its own, without writing a result.
    EXPECT_EQ(DetermineMergedRange(&a, &b, nullptr), test.merged.has_value());

    // stderr is captured so that a success is shown to log nothing and a refusal to log its
    // reason.
    testing::internal::CaptureStderr();
    std::unique_ptr<const MemorySnapshot> merged(a.MergeWithOtherSnapshot(&b));
    const std::string log = testing::internal::GetCapturedStderr();
    if (test.merged) {
      ASSERT_TRUE(merged);
      EXPECT_EQ(merged->Address(), test.merged->first);
      EXPECT_EQ(merged->Size(), test.merged->second);
      EXPECT_EQ(log, "");
    } else {
      EXPECT_FALSE(merged);
      EXPECT_NE(log.find(test.message), std::string::npos) << log;
    }
  }
}

// The ranges abut, so the range rule alone would accept them; the refusal can only come from the
// differing readers.
TEST(MemorySnapshot, MergeNeedsTheSameReader) {
  test::FakeProcessMemory memory;
  test::FakeProcessMemory other_memory;
  MemorySnapshotGeneric a;
  a.Initialize(&memory, 0x1000, 0x10);
  MemorySnapshotGeneric b;
  b.Initialize(&other_memory, 0x1010, 0x10);

  testing::internal::CaptureStderr();
  std::unique_ptr<const MemorySnapshot> merged(a.MergeWithOtherSnapshot(&b));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(merged);
  EXPECT_NE(log.find("different process_memory_ for snapshots"),
            std::string::npos);
}

TEST(MemorySnapshotGeneric, ReadsThroughTheReaderOnlyWhenAsked) {
  test::FakeProcessMemory memory;
  memory.AddSegment(0x1000, std::string("0123456789abcdef"));
  // With pieces of at most 3 bytes, the 10-byte read arrives in several parts, yet the delegate is
  // still called once with all of them.
  memory.set_max_read_size(3);  // the bytes come in pieces

  MemorySnapshotGeneric snapshot;
  // 0x1002 is 2 bytes into the segment, so the 10 bytes are "23456789ab".
  snapshot.Initialize(&memory, 0x1002, 10);
  // Initialize alone does not touch the reader.
  EXPECT_EQ(memory.read_count(), 0u);

  RecordingDelegate accepting(true);
  EXPECT_TRUE(snapshot.Read(&accepting));
  EXPECT_EQ(accepting.calls, 1);
  EXPECT_EQ(accepting.bytes, "23456789ab");

  // The delegate's answer is Read()'s answer.
  RecordingDelegate refusing(false);
  EXPECT_FALSE(snapshot.Read(&refusing));
  EXPECT_EQ(refusing.calls, 1);

  // A merged snapshot reads the merged range through the same reader.
  MemorySnapshotGeneric next;
  // 0x100c is exactly where |snapshot| ends (0x1002+10), so the two abut. The merge spans 0x1002
  // through 0x1010, 14 bytes.
  next.Initialize(&memory, 0x100c, 4);
  std::unique_ptr<const MemorySnapshot> merged(snapshot.MergeWithOtherSnapshot(&next));
  ASSERT_TRUE(merged);
  RecordingDelegate merged_delegate(true);
  EXPECT_TRUE(merged->Read(&merged_delegate));
  EXPECT_EQ(merged_delegate.bytes, "23456789abcdef");
}

TEST(MemorySnapshotGeneric, EmptyAndUnreadableRanges) {
  test::FakeProcessMemory memory;
  memory.AddSegment(0x1000, std::string("0123"));

  MemorySnapshotGeneric empty;
  // A zero size calls the delegate with null data and no bytes, and never reaches the reader.
  empty.Initialize(&memory, 0x5000, 0);
  RecordingDelegate empty_delegate(true);
  EXPECT_TRUE(empty.Read(&empty_delegate));
  EXPECT_EQ(empty_delegate.calls, 1);
  EXPECT_TRUE(empty_delegate.data_was_null);
  EXPECT_EQ(memory.read_count(), 0u);

  // Partly readable: the delegate must never see a partial buffer.
  MemorySnapshotGeneric partly;
  // 0x1002+8 runs past the segment's end at 0x1004, so the read fails.
  partly.Initialize(&memory, 0x1002, 8);
  RecordingDelegate partly_delegate(true);
  EXPECT_FALSE(partly.Read(&partly_delegate));
  EXPECT_EQ(partly_delegate.calls, 0);

  MemorySnapshotGeneric unmapped;
  unmapped.Initialize(&memory, 0x9000, 8);
  RecordingDelegate unmapped_delegate(true);
  EXPECT_FALSE(unmapped.Read(&unmapped_delegate));
  EXPECT_EQ(unmapped_delegate.calls, 0);

  // A size beyond the bound fails before any allocation or read.
  for (uint64_t size : {uint64_t{MemorySnapshotGeneric::kMaxReadSize} + 1,
                        uint64_t{1} << 62}) {
    MemorySnapshotGeneric huge;
    huge.Initialize(&memory, 0x1000, size);
    RecordingDelegate huge_delegate(true);
    const size_t reads_before = memory.read_count();
    EXPECT_FALSE(huge.Read(&huge_delegate));
    EXPECT_EQ(huge_delegate.calls, 0);
    EXPECT_EQ(memory.read_count(), reads_before);
  }
}

// Values 0 to 2 map to the three states. Any other value becomes kUnset and logs a warning that
// names the value.
TEST(WrenfoldInfoClientOptions, TriStateFromWrenfoldInfo) {
  const struct {
    uint8_t value;
    TriState expected;
    bool warns;
  } kCases[] = {
      {0, TriState::kUnset, false},
      {1, TriState::kEnabled, false},
      {2, TriState::kDisabled, false},
      {3, TriState::kUnset, true},
      {0xff, TriState::kUnset, true},
  };
  for (const auto& test : kCases) {
    // The cast makes the trace print a number rather than a uint8_t character.
    SCOPED_TRACE(static_cast<int>(test.value));
    testing::internal::CaptureStderr();
    EXPECT_EQ(WrenfoldInfoClientOptions::TriStateFromWrenfoldInfo(test.value),
              test.expected);
    const std::string log = testing::internal::GetCapturedStderr();
    if (test.warns) {
      EXPECT_NE(log.find("WARNING"), std::string::npos) << log;
      EXPECT_NE(log.find("unknown TriState " + std::to_string(test.value)),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

}  // namespace
}  // namespace wrenfold
