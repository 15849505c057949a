// Copyright 2026 The Wrenfold Authors

#include "database/settings.h"

#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;

// The 40 bytes of a record, assembled by hand rather than from the struct.
std::string SettingsBytes(uint32_t magic,
                          uint32_t version,
                          uint32_t options,
                          int64_t last_upload_attempt_time,
                          const UUID& client_id) {
  // Fields are appended in host byte order with nothing between them: 4 magic + 4 version + 4
  // options + 4 zero padding + 8 time + 16 client ID = 40 bytes, the size WriteSettings leaves.
  std::string bytes;
  auto append = [&bytes](const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
  };
  const uint32_t padding = 0;
  append(&magic, 4);
  append(&version, 4);
  append(&options, 4);
  append(&padding, 4);
  append(&last_upload_attempt_time, 8);
  append(&client_id, 16);
  return bytes;
}

UUID KnownClientID() {
  UUID uuid;
  // A parse failure is recorded by EXPECT_TRUE, but the UUID is still returned to the caller.
  EXPECT_TRUE(uuid.InitializeFromString("00112233-4455-6677-8899-aabbccddeeff"));
  return uuid;
}

class SettingsTest : public testing::Test {
 protected:
  base::FilePath settings_path() const {
    return dir_.path().Append("settings.dat");
  }

  ScopedTempDir dir_;
};

TEST_F(SettingsTest, FreshFileHasDefaultsAndNewClientID) {
  Settings settings(settings_path());
  LogCapture log;
  ASSERT_TRUE(settings.Initialize());
  // A missing file is created through the silent kCreateOrFail open, and the empty new file is
  // read without logging, so a first start leaves no log line.
  EXPECT_THAT(log.Messages(), IsEmpty());

  const std::string bytes = ReadFileBytes(settings_path());
  ASSERT_EQ(bytes.size(), 40u);
  // "WFds" as a big-endian constant lies on disk as 73 64 46 57.
  EXPECT_EQ(bytes.substr(0, 4), "sdFW");
  // Bytes 4 to 23 hold version 1 in little-endian order, then options, padding and the 8-byte
  // time, all zero by default.
  EXPECT_EQ(bytes.substr(4, 20), std::string("\1\0\0\0", 4) + std::string(16, '\0'));

  UUID client_id;
  ASSERT_TRUE(settings.GetClientID(&client_id));
  // Bytes 24 to 39 are the client ID exactly as held in memory.
  EXPECT_EQ(memcmp(bytes.data() + 24, &client_id, 16), 0);
  const std::string text = client_id.ToString();
  EXPECT_EQ(text[14], '4');  // version 4
  // Character 19 starts the fourth group and must be 8, 9, a or b, the RFC 4122 variant.
  EXPECT_THAT(std::string("89ab"), HasSubstr(text.substr(19, 1)));

  // Each output starts at the opposite of the expected value, so a getter that returned true
  // without writing it would fail.
  bool enabled = true;
  ASSERT_TRUE(settings.GetUploadsEnabled(&enabled));
  EXPECT_FALSE(enabled);
  time_t last = 1;
  ASSERT_TRUE(settings.GetLastUploadAttemptTime(&last));
  EXPECT_EQ(last, 0);

  // A second object on the same file keeps the client ID.
  Settings again(settings_path());
  ASSERT_TRUE(again.Initialize());
  UUID again_id;
  ASSERT_TRUE(again.GetClientID(&again_id));
  EXPECT_EQ(again_id, client_id);
}

TEST_F(SettingsTest, WritesKeepTheOtherFields) {
  Settings settings(settings_path());
  ASSERT_TRUE(settings.Initialize());
  UUID client_id;
  ASSERT_TRUE(settings.GetClientID(&client_id));

  // Each setter reads the whole record under the exclusive lock and writes it back, so the enabled
  // bit survives the later time update.
  ASSERT_TRUE(settings.SetUploadsEnabled(true));
  ASSERT_TRUE(settings.SetLastUploadAttemptTime(1700000000));
  EXPECT_EQ(ReadFileBytes(settings_path()),
            SettingsBytes(0x57466473, 1, 1, 1700000000, client_id));

  bool enabled = false;
  ASSERT_TRUE(settings.GetUploadsEnabled(&enabled));
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(settings.SetUploadsEnabled(false));
  EXPECT_EQ(ReadFileBytes(settings_path()),
            SettingsBytes(0x57466473, 1, 0, 1700000000, client_id));
}

TEST_F(SettingsTest, LongerFileIsReadAndCutOnWrite) {
  const std::string record =
      SettingsBytes(0x57466473, 1, 1, 1234, KnownClientID());
  // 50 bytes: a valid record followed by 10 bytes of junk.
  WriteFileBytes(settings_path(), record + std::string(10, 'x'));

  Settings settings(settings_path());
  LogCapture log;
  ASSERT_TRUE(settings.Initialize());
  UUID client_id;
  ASSERT_TRUE(settings.GetClientID(&client_id));
  // ReadSettings reads only the first 40 bytes, so the extra bytes are not an error and nothing is
  // logged.
  EXPECT_THAT(log.Messages(), IsEmpty());
  EXPECT_EQ(client_id, KnownClientID());

  ASSERT_TRUE(settings.SetLastUploadAttemptTime(5678));
  // The write cuts the file back to 40 bytes, dropping the 10 trailing ones.
  EXPECT_EQ(ReadFileBytes(settings_path()),
            SettingsBytes(0x57466473, 1, 1, 5678, KnownClientID()));
}

// What a record from elsewhere holds beyond the known fields (padding,
// option bits without a name) is read past, and written back as 0.
TEST_F(SettingsTest, UnknownBitsAreWrittenAsZero) {
  // Options 0xf1 has bit 0 set, which reads as enabled, plus bits with no name; masking on write
  // leaves 1.
  std::string record = SettingsBytes(0x57466473, 1, 0xf1, 1234, KnownClientID());
  // Bytes 12 to 15 are the padding, made nonzero here.
  record.replace(12, 4, "\x11\x22\x33\x44", 4);
  WriteFileBytes(settings_path(), record);

  Settings settings(settings_path());
  ASSERT_TRUE(settings.Initialize());
  bool enabled = false;
  ASSERT_TRUE(settings.GetUploadsEnabled(&enabled));
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(settings.SetLastUploadAttemptTime(5678));
  EXPECT_EQ(ReadFileBytes(settings_path()),
            SettingsBytes(0x57466473, 1, 1, 5678, KnownClientID()));
}

struct DamagedCase {
  const char* name;
  std::string content;
  const char* message;  // logged when the damage is found; null for none
};

TEST_F(SettingsTest, DamagedFileIsRepairedWithNewDefaults) {
  const std::string good =
      SettingsBytes(0x57466473, 1, 1, 1234, KnownClientID());
  // One case per check in ReadSettings: one byte short, wrong magic, wrong version, and an empty
  // file, which fails without a log line because zero bytes were read.
  const DamagedCase cases[] = {
      {"39 bytes", good.substr(0, 39),
       "Settings file too small: minimum 40, observed 39"},
      {"bad magic", "XXXX" + good.substr(4), "Settings magic is not 1464231027"},
      {"version 2", SettingsBytes(0x57466473, 2, 1, 1234, KnownClientID()),
       "Settings version is not 1"},
      {"empty", "", nullptr},
  };
  for (const DamagedCase& damaged : cases) {
    SCOPED_TRACE(damaged.name);
    // Through the initialization path.
    WriteFileBytes(settings_path(), damaged.content);
    Settings settings(settings_path());
    {
      LogCapture log;
      // Initialize opens the existing file, fails to read it, and RecoverSettings writes defaults
      // under the same exclusive lock.
      ASSERT_TRUE(settings.Initialize());
      if (damaged.message) {
        EXPECT_THAT(log.Messages(), Contains(HasSubstr(damaged.message)));
      }
    }

    UUID client_id;
    ASSERT_TRUE(settings.GetClientID(&client_id));
    EXPECT_NE(client_id, KnownClientID());
    bool enabled = true;
    ASSERT_TRUE(settings.GetUploadsEnabled(&enabled));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(ReadFileBytes(settings_path()),
              SettingsBytes(0x57466473, 1, 0, 0, client_id));

    // Through a getter, after initialization: damaged again behind its back.
    WriteFileBytes(settings_path(), damaged.content);
    UUID repaired_id;
    {
      LogCapture log;
      // The read under the shared lock fails; Settings drops that lock, reopens under the
      // exclusive lock, re-reads, and writes the defaults.
      ASSERT_TRUE(settings.GetClientID(&repaired_id));
      if (damaged.message) {
        EXPECT_THAT(log.Messages(), Contains(HasSubstr(damaged.message)));
      }
    }
    EXPECT_NE(repaired_id, KnownClientID());
    EXPECT_EQ(ReadFileBytes(settings_path()),
              SettingsBytes(0x57466473, 1, 0, 0, repaired_id));
  }
}

TEST_F(SettingsTest, ReaderNeverRepairs) {
  WriteFileBytes(settings_path(), "XXXX");
  SettingsReader reader(settings_path());
  UUID client_id = KnownClientID();
  LogCapture log;
  // A SettingsReader never rewrites: the read fails and the output keeps its earlier value.
  EXPECT_FALSE(reader.GetClientID(&client_id));
  log.Messages();
  EXPECT_EQ(client_id, KnownClientID());
  EXPECT_EQ(ReadFileBytes(settings_path()), "XXXX");

  // The same reader reads the now valid file at once; nothing from the failed read is kept.
  WriteFileBytes(settings_path(),
                 SettingsBytes(0x57466473, 1, 1, 99, KnownClientID()));
  bool enabled = false;
  time_t last = 0;
  ASSERT_TRUE(reader.GetClientID(&client_id));
  ASSERT_TRUE(reader.GetUploadsEnabled(&enabled));
  ASSERT_TRUE(reader.GetLastUploadAttemptTime(&last));
  EXPECT_EQ(client_id, KnownClientID());
  EXPECT_TRUE(enabled);
  EXPECT_EQ(last, 99);
}

TEST_F(SettingsTest, SymbolicLinkIsNotFollowed) {
  const base::FilePath target = dir_.path().Append("target");
  WriteFileBytes(target, "not settings");
  // settings.dat becomes a link to a file that is not a settings record.
  ASSERT_EQ(symlink(target.value().c_str(), settings_path().value().c_str()),
            0);

  Settings settings(settings_path());
  LogCapture log;
  // The no-follow open refuses the link, so Initialize fails, and the getter and setter then fail
  // too instead of repairing through it.
  EXPECT_FALSE(settings.Initialize());
  UUID client_id;
  EXPECT_FALSE(settings.GetClientID(&client_id));
  EXPECT_FALSE(settings.SetUploadsEnabled(true));
  log.Messages();

  // The target is unchanged, so no write went through the link.
  EXPECT_EQ(ReadFileBytes(target), "not settings");
}

TEST_F(SettingsTest, FailedWriteKeepsTheRecord) {
  Settings settings(settings_path());
  ASSERT_TRUE(settings.Initialize());
  UUID client_id;
  ASSERT_TRUE(settings.GetClientID(&client_id));
  ASSERT_TRUE(settings.SetLastUploadAttemptTime(42));
  const std::string before = ReadFileBytes(settings_path());

  // A writer whose writes all fail (a file size limit of 0 stands in for a
  // full disk) must not have emptied the file first.
  HelperProcess writer([&settings](const std::function<void()>& ready) {
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {0, 0};
    // Exit status 2 marks a setup failure, apart from the 0 and 1 results of the write.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return 2;
    const bool written = settings.SetUploadsEnabled(true);
    // Signalled only after the write attempt, so when the parent's Ready() returns the attempt is
    // over; ready() then blocks until Finish.
    ready();
    return written ? 1 : 0;
  });
  ASSERT_TRUE(writer.Ready());
  EXPECT_EQ(writer.Finish(), 0);

  // The failed write changed nothing on disk, and the truncation after it was never reached.
  EXPECT_EQ(ReadFileBytes(settings_path()), before);
  UUID after;
  ASSERT_TRUE(settings.GetClientID(&after));
  EXPECT_EQ(after, client_id);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
