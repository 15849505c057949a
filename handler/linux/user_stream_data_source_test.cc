// Copyright 2026 The Wrenfold Authors

#include "handler/linux/user_stream_data_source.h"

#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "minidump_writer/minidump_file_writer.h"
#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_user_extension_stream_data_source.h"
#include "snapshot/test_support/test_snapshots.h"
#include "util/file/string_file.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// A stream of |type| whose contents are |text|.
class TextStream final : public MinidumpUserExtensionStreamDataSource {
 public:
  TextStream(uint32_t type, std::string text)
      : MinidumpUserExtensionStreamDataSource(type), text_(std::move(text)) {}
  size_t ContentsSize() override { return text_.size(); }
  bool ReadContents(Delegate* delegate) override {
    return delegate->ExtensionStreamDataSourceRead(text_.data(), text_.size());
  }

 private:
  std::string text_;
};

// Produces one TextStream (or none when |type| is 0) and records which
// snapshot it was asked about.
class Source final : public UserStreamDataSource {
 public:
  Source(uint32_t type, std::string text, std::vector<ProcessSnapshot*>* asked)
      : type_(type), text_(std::move(text)), asked_(asked) {}
  std::unique_ptr<MinidumpUserExtensionStreamDataSource> ProduceStreamData(
      ProcessSnapshot* snapshot) override {
    asked_->push_back(snapshot);
    if (!type_)
      return nullptr;
    return std::make_unique<TextStream>(type_, text_);
  }

 private:
  uint32_t type_;
  std::string text_;
  std::vector<ProcessSnapshot*>* asked_;
};

// The (type, contents) of every stream in a written minidump.
std::vector<std::pair<uint32_t, std::string>> Streams(const std::string& file) {
  std::vector<std::pair<uint32_t, std::string>> streams;
  MINIDUMP_HEADER header;
  if (file.size() < sizeof(header))
    return streams;
  memcpy(&header, file.data(), sizeof(header));
  for (uint32_t i = 0; i < header.NumberOfStreams; ++i) {
    MINIDUMP_DIRECTORY entry;
    const size_t at = header.StreamDirectoryRva + i * sizeof(entry);
    if (at + sizeof(entry) > file.size())
      break;
    memcpy(&entry, file.data() + at, sizeof(entry));
    if (entry.Location.Rva + uint64_t{entry.Location.DataSize} > file.size())
      break;
    streams.emplace_back(
        entry.StreamType,
        file.substr(entry.Location.Rva, entry.Location.DataSize));
  }
  return streams;
}

// Every source is asked, in order, about the snapshot being written; each
// stream produced is added, and one the writer refuses (a second stream of a
// type) is logged without keeping the later sources out.
TEST(AddUserExtensionStreams, AddsEveryStreamProduced) {
  TestProcessSnapshot snapshot;
  std::vector<ProcessSnapshot*> asked;
  UserStreamDataSources sources;
  sources.push_back(std::make_unique<Source>(0x10001, "first", &asked));
  sources.push_back(std::make_unique<Source>(0, "", &asked));
  sources.push_back(std::make_unique<Source>(0x10001, "duplicate", &asked));
  sources.push_back(std::make_unique<Source>(0x10002, "last", &asked));

  MinidumpFileWriter writer;
  LogCapture log;
  AddUserExtensionStreams(&sources, &snapshot, &writer);
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("AddUserExtensionStream failed")));
  EXPECT_THAT(asked, ElementsAre(&snapshot, &snapshot, &snapshot, &snapshot));

  StringFile file;
  ASSERT_TRUE(writer.WriteEverything(&file));
  EXPECT_THAT(Streams(file.string()),
              ElementsAre(std::make_pair(0x10001u, std::string("first")),
                          std::make_pair(0x10002u, std::string("last"))));
}

TEST(AddUserExtensionStreams, NoSources) {
  TestProcessSnapshot snapshot;
  for (const bool null_list : {true, false}) {
    UserStreamDataSources empty;
    MinidumpFileWriter writer;
    AddUserExtensionStreams(null_list ? nullptr : &empty, &snapshot, &writer);
    StringFile file;
    ASSERT_TRUE(writer.WriteEverything(&file));
    EXPECT_TRUE(Streams(file.string()).empty());
  }
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
