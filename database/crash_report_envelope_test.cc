// Copyright 2026 The Wrenfold Authors

#include "database/crash_report_envelope.h"

#include <fcntl.h>
#include <msgpack.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/test_support/child_process.h"
#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_reader.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using test::PathExists;
using test::ReadFileBytes;
using test::WriteFileBytes;
using testing::Contains;
using testing::HasSubstr;

const char kUUID[] = "00112233-4455-6677-8899-aabbccddeeff";

UUID TestUUID() {
  UUID uuid;
  EXPECT_TRUE(uuid.InitializeFromString(kUUID));
  return uuid;
}

std::string EventBytes() {
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  msgpack_pack_map(&packer, 1);
  msgpack_pack_str(&packer, 5);
  msgpack_pack_str_body(&packer, "level", 5);
  msgpack_pack_str(&packer, 5);
  msgpack_pack_str_body(&packer, "fatal", 5);
  std::string bytes(buffer.data, buffer.size);
  msgpack_sbuffer_destroy(&buffer);
  return bytes;
}

class EnvelopeTest : public testing::Test {
 protected:
  base::FilePath Path(const std::string& name) const {
    return temp_.path().Append(name);
  }
  test::ScopedTempDir temp_;
};

// The layout: the application's line stays first; each item starts with the
// line feed that ends the line before it; the minidump is last, without a
// line feed after it. Unreadable attachments are left out.
TEST_F(EnvelopeTest, ItemsFollowTheApplicationsLine) {
  const base::FilePath envelope = Path("envelope");
  WriteFileBytes(envelope, "{\"app\":1}");
  const base::FilePath event = Path("__ostrak-event");
  WriteFileBytes(event, EventBytes());
  const base::FilePath log = Path("log \"1\".txt");
  WriteFileBytes(log, "a\nb");
  const base::FilePath link = Path("link.txt");
  ASSERT_EQ(symlink(log.value().c_str(), link.value().c_str()), 0);
  const base::FilePath minidump = Path("minidump");
  WriteFileBytes(minidump, std::string("MDMP\0\n", 6));

  CrashReportDatabase::Envelope writer(TestUUID());
  ASSERT_TRUE(writer.Initialize(envelope));
  writer.AddAttachments({log, Path("missing"), event, link});
  FileReader reader;
  ASSERT_TRUE(reader.Open(minidump));
  writer.AddMinidump(&reader);
  EXPECT_TRUE(writer.Finish());

  EXPECT_EQ(ReadFileBytes(envelope),
            std::string("{\"app\":1}"
                        "\n{\"type\":\"event\",\"length\":34}\n"
                        "{\"level\":\"fatal\",\"breadcrumbs\":[]}\n"
                        "\n{\"type\":\"attachment\",\"length\":3,"
                        "\"attachment_type\":\"event.attachment\","
                        "\"filename\": \"log \\\"1\\\".txt\"}\n"
                        "a\nb\n"
                        "\n{\"type\":\"attachment\",\"length\":6,"
                        "\"attachment_type\":\"event.minidump\","
                        "\"filename\":\"") +
                kUUID + ".dmp\"}\n" + std::string("MDMP\0\n", 6));
}

// The envelope receives the crash's memory: it is written only into a
// regular file of this user, reached without a symbolic link, that nobody
// else may read or write.
TEST_F(EnvelopeTest, InitializeRefusesUnsafeFiles) {
  const base::FilePath target = Path("target");
  WriteFileBytes(target, "target");
  ASSERT_EQ(symlink(target.value().c_str(), Path("link").value().c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo").value().c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("dir").value().c_str(), 0700), 0);
  const struct {
    const char* name;
    base::FilePath path;
  } cases[] = {
      {"empty path", base::FilePath()},
      {"symbolic link", Path("link")},
      {"fifo without a reader", Path("fifo")},
      {"directory", Path("dir")},
      {"missing directory", Path("missing").Append("envelope")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    CrashReportDatabase::Envelope envelope(TestUUID());
    EXPECT_FALSE(envelope.Initialize(c.path));
    EXPECT_EQ(log.Messages().size(), 1u);
  }
  EXPECT_EQ(ReadFileBytes(target), "target");
  EXPECT_FALSE(PathExists(Path("missing")));
}

// A file of another user is refused even where this user may write it.
// Only root can give a file away, so elsewhere this cannot be set up.
TEST_F(EnvelopeTest, InitializeRefusesAnotherUsersFile) {
  if (geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  const base::FilePath foreign = Path("foreign");
  WriteFileBytes(foreign, "theirs");
  ASSERT_EQ(chown(foreign.value().c_str(), 65534, 65534), 0);
  test::LogCapture log;
  CrashReportDatabase::Envelope envelope(TestUUID());
  EXPECT_FALSE(envelope.Initialize(foreign));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("belongs to user 65534")));
  EXPECT_EQ(ReadFileBytes(foreign), "theirs");
}

// A file that others may read or write is made 0600 with one warning and
// then written as any other; a new file is created 0600.
TEST_F(EnvelopeTest, OpenFileIsMadePrivate) {
  const struct {
    const char* name;
    bool exists;
    mode_t mode;
    size_t warnings;
  } cases[] = {
      {"new", false, 0, 0},
      {"0600", true, 0600, 0},
      {"0644", true, 0644, 1},
      {"0660", true, 0660, 1},
      {"0602", true, 0602, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::FilePath path = Path(std::string("envelope ") + c.name);
    if (c.exists) {
      WriteFileBytes(path, "head");
      ASSERT_EQ(chmod(path.value().c_str(), c.mode), 0);
    }
    test::LogCapture log;
    CrashReportDatabase::Envelope envelope(TestUUID());
    ASSERT_TRUE(envelope.Initialize(path));
    const std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(messages.size(), c.warnings);
    struct stat st;
    ASSERT_EQ(stat(path.value().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    envelope.AddAttachments({});
    EXPECT_TRUE(envelope.Finish());
    EXPECT_EQ(ReadFileBytes(path), c.exists ? "head" : "");
  }
}

// An event file above the cap counts as unreadable: no event item.
TEST_F(EnvelopeTest, OversizedEventIsLeftOut) {
  const base::FilePath event = Path("__ostrak-event");
  std::string big = EventBytes();
  big.resize(kMaxEnvelopeEventFileSize + 1, '\xc0');
  WriteFileBytes(event, big);
  const base::FilePath envelope = Path("envelope");
  CrashReportDatabase::Envelope writer(TestUUID());
  ASSERT_TRUE(writer.Initialize(envelope));
  test::LogCapture log;
  writer.AddAttachments({event});
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("is larger than")));
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(ReadFileBytes(envelope), "");
}

// A write that fails (here: past the file size limit) makes Finish() false,
// so that a cut envelope is never handed over.
TEST_F(EnvelopeTest, FailedWriteFailsFinish) {
  const base::FilePath attachment = Path("big.txt");
  WriteFileBytes(attachment, std::string(4096, 'x'));
  const base::FilePath envelope = Path("envelope");
  const int result = test::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return 3;
    CrashReportDatabase::Envelope writer(TestUUID());
    if (!writer.Initialize(envelope))
      return 4;
    writer.AddAttachment(attachment);
    return writer.Finish() ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace wrenfold
