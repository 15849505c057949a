// Copyright 2026 The Wrenfold Authors

#include "database/crash_report_database.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/crash_report_database_generic.h"
#include "database/test_support/database_test_util.h"
#include "database/settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Report = CrashReportDatabase::Report;
using Status = CrashReportDatabase::OperationStatus;

// Lock ages in these tests are whole days in seconds. With a three-day TTL, a lock stored or
// modified four days ago counts as expired and one from two days ago does not.
constexpr time_t kDay = 86400;
constexpr time_t kLockfileTTL = 3 * kDay;

// The bytes of a metadata file, assembled by hand rather than from the struct.
std::string MetadataBytes(int32_t upload_attempts,
                          int64_t last_upload_attempt_time,
                          int64_t creation_time,
                          uint8_t attributes,
                          const std::string& id = std::string(),
                          int32_t version = 1) {
  // Builds the metadata head field by field from the raw bytes of each argument, so integers land
  // in host byte order. Example: MetadataBytes(0, 0, t, 0) is exactly 32 bytes: 4 version, 4
  // attempts, 8 last attempt time, 8 creation time, 1 attributes and 7 zero bytes.
  std::string bytes;
  auto append = [&bytes](const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
  };
  // The version goes first because the damage cases pass 2 here to make a head that is whole but
  // of another version.
  append(&version, 4);
  append(&upload_attempts, 4);
  append(&last_upload_attempt_time, 8);
  append(&creation_time, 8);
  // In the expectations below, an attribute byte of 1 goes with an uploaded report and 2 with an
  // explicitly requested one.
  append(&attributes, 1);
  // Pads the head to 32 bytes; cutting one byte off yields the "expected 32, observed 31" damage
  // case.
  bytes.append(7, '\0');
  // The ID follows the head with no length field or terminator, so its length is whatever the file
  // holds past 32 bytes.
  return bytes + id;
}

// Eight raw bytes of |time| in host order, the stored-time form of a lock file that CleanDatabase
// compares against its TTL.
std::string LockBytes(int64_t time) {
  return std::string(reinterpret_cast<const char*>(&time), sizeof(time));
}

// lstat reports a link's own mode rather than its target's. The mask keeps the permission, setuid,
// setgid and sticky bits and drops the file type, so results compare directly with values such as
// 0600.
mode_t ModeOf(const base::FilePath& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.value().c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Drops the capabilities that let root ignore file permissions, so that the
// owner's mode bits apply in this (child) process.
bool DropFilePermissionOverride() {
  // Version 3 capability sets span two data records of 32 bits each. Both capabilities cleared
  // here are numbered below 32, so only data[0] is changed. A pid of 0 in the header addresses the
  // calling thread.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  // Reading first keeps every other capability as it was when the sets are written back.
  if (syscall(SYS_capget, &header, data) != 0)
    return false;
  const uint32_t mask =
      (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  // Clearing permitted as well as effective means the process cannot take the override back.
  // Clearing inheritable keeps it away from programs it executes.
  data[0].effective &= ~mask;
  data[0].permitted &= ~mask;
  data[0].inheritable &= ~mask;
  return syscall(SYS_capset, &header, data) == 0;
}

// Each test gets a fresh temporary directory with a database created at "<tmp>/db". The helper
// processes below use the same db_ pointer and path.
class DatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.path().Append("db");
    db_ = CrashReportDatabase::Initialize(db_path_);
    ASSERT_TRUE(db_);
  }

  // Mirrors the on-disk layout "<db>/<state>/<uuid><extension>", so tests can check files directly
  // instead of going through the API.
  base::FilePath Path(const char* state,
                      const UUID& uuid,
                      const char* extension) const {
    return db_path_.Append(state).Append(uuid.ToString() + extension);
  }
  base::FilePath AttachmentsDir(const UUID& uuid) const {
    return db_path_.Append("attachments").Append(uuid.ToString());
  }

  // Writes |content| as the minidump of a new report, adds |attachments| and
  // finishes it.
  UUID CreateReport(const std::string& content = "minidump",
                    const std::map<std::string, std::string>& attachments = {}) {
    // Failures are reported with EXPECT rather than ASSERT because gtest's ASSERT macros only work
    // in functions returning void. On failure the test goes on with whatever UUID results.
    std::unique_ptr<CrashReportDatabase::NewReport> report;
    EXPECT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
    EXPECT_TRUE(report->Writer()->Write(content.data(), content.size()));
    // A std::map visits names in sorted order, so attachments are added in a predictable sequence.
    for (const auto& [name, data] : attachments) {
      FileWriter* writer = report->AddAttachment(name);
      EXPECT_TRUE(writer);
      // Guarded so that a refused attachment fails the test instead of dereferencing null.
      if (writer) {
        EXPECT_TRUE(writer->Write(data.data(), data.size()));
      }
    }
    UUID uuid;
    EXPECT_EQ(db_->FinishedWritingCrashReport(std::move(report), &uuid),
              CrashReportDatabase::kNoError);
    return uuid;
  }


  // Members are destroyed in reverse order, so db_ goes before dir_ removes the tree under it.
  ScopedTempDir dir_;
  base::FilePath db_path_;
  std::unique_ptr<CrashReportDatabase> db_;
};

TEST_F(DatabaseTest, LifeOfAReport) {
  // The two clock readings bracket the creation time that FinishedWritingCrashReport records,
  // since its exact value cannot be known in advance.
  const time_t before = time(nullptr);
  const UUID uuid = CreateReport("MDMP-data", {{"log.txt", "hello"}});
  const time_t after = time(nullptr);

  // Finished: the report and its metadata are pending, owner-only.
  EXPECT_THAT(ListDirectory(db_path_.Append("new")), IsEmpty());
  // Finishing moves the minidump from "new" to "pending" and writes metadata beside it. No lock
  // file remains once the report is no longer being written.
  EXPECT_THAT(ListDirectory(db_path_.Append("pending")),
              ElementsAre(uuid.ToString() + ".dmp", uuid.ToString() + ".meta"));
  EXPECT_EQ(ModeOf(Path("pending", uuid, ".dmp")), 0600u);
  EXPECT_EQ(ModeOf(Path("pending", uuid, ".meta")), 0600u);
  EXPECT_EQ(ModeOf(AttachmentsDir(uuid)), 0700u);
  EXPECT_EQ(ModeOf(AttachmentsDir(uuid).Append("log.txt")), 0600u);

  Report report;
  ASSERT_EQ(db_->LookUpCrashReport(uuid, &report), CrashReportDatabase::kNoError);
  EXPECT_EQ(report.uuid, uuid);
  EXPECT_EQ(report.file_path, Path("pending", uuid, ".dmp"));
  EXPECT_GE(report.creation_time, before);
  EXPECT_LE(report.creation_time, after);
  EXPECT_EQ(report.upload_attempts, 0);
  // total_size counts the minidump and its attachments but not the metadata: 9 bytes of
  // "MDMP-data" plus 5 of "hello" gives 14.
  EXPECT_EQ(report.total_size, 9u + 5u);
  const time_t created = report.creation_time;
  // Compared byte for byte: no attempts, no last attempt time, attributes 0 and no ID after the
  // 32-byte head.
  EXPECT_EQ(ReadFileBytes(Path("pending", uuid, ".meta")),
            MetadataBytes(0, 0, created, 0));
  EXPECT_THAT(PendingReportUUIDs(db_.get()), ElementsAre(uuid));

  // Checked out: locked, with its minidump and attachments readable.
  {
    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    ASSERT_EQ(db_->GetReportForUploading(uuid, &upload),
              CrashReportDatabase::kNoError);
    // While the upload object lives, the report's lock file exists in "pending" beside the report.
    EXPECT_EQ(ReadFileBytes(Path("pending", uuid, ".lock")).size(), sizeof(LockFileRecord));
    char buffer[16] = {};
    // Asks for 16 bytes and expects 9, which shows the reader sees the whole minidump and then its
    // end.
    ASSERT_EQ(upload->Reader()->Read(buffer, sizeof(buffer)), 9);
    EXPECT_EQ(std::string(buffer, 9), "MDMP-data");
    ASSERT_EQ(upload->GetAttachments().size(), 1u);
    EXPECT_EQ(upload->GetAttachments().begin()->first, "log.txt");

    // While it is out, nobody else gets it.
    std::unique_ptr<const CrashReportDatabase::UploadReport> second;
    LogCapture log;
    // A second checkout of the same report finds the lock file present and fails as busy instead
    // of waiting.
    EXPECT_EQ(db_->GetReportForUploading(uuid, &second),
              CrashReportDatabase::kBusyError);
    // Listing skips a report that someone else has locked, so the only pending report is missing
    // from the list.
    EXPECT_THAT(PendingReportUUIDs(db_.get()), IsEmpty());
    log.Messages();
    // Dropped without completing: one failed attempt.
  }
  // Letting go of the upload removes the lock, and it also counts as one failed upload attempt.
  EXPECT_FALSE(PathExists(Path("pending", uuid, ".lock")));
  ASSERT_EQ(db_->LookUpCrashReport(uuid, &report), CrashReportDatabase::kNoError);
  EXPECT_EQ(report.upload_attempts, 1);
  EXPECT_FALSE(report.uploaded);
  EXPECT_GE(report.last_upload_attempt_time, before);
  const time_t first_attempt = report.last_upload_attempt_time;
  // The attempt updates both the count and the time in the metadata. Every other field keeps its
  // earlier value.
  EXPECT_EQ(ReadFileBytes(Path("pending", uuid, ".meta")),
            MetadataBytes(1, first_attempt, created, 0));
  // The database-wide settings record the same attempt time as the report itself.
  time_t settings_time = 0;
  ASSERT_TRUE(db_->GetSettings()->GetLastUploadAttemptTime(&settings_time));
  EXPECT_EQ(settings_time, first_attempt);

  // Uploaded: completed, with the server's ID after the fixed head.
  {
    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    ASSERT_EQ(db_->GetReportForUploading(uuid, &upload),
              CrashReportDatabase::kNoError);
    // Completing moves the report to "completed", raises the attempt count to 2, sets the uploaded
    // bit and stores the server's ID.
    ASSERT_EQ(db_->RecordUploadComplete(std::move(upload), "server-id-1"),
              CrashReportDatabase::kNoError);
  }
  EXPECT_THAT(ListDirectory(db_path_.Append("pending")), IsEmpty());
  EXPECT_THAT(ListDirectory(db_path_.Append("completed")),
              ElementsAre(uuid.ToString() + ".dmp", uuid.ToString() + ".meta"));
  ASSERT_EQ(db_->LookUpCrashReport(uuid, &report), CrashReportDatabase::kNoError);
  EXPECT_TRUE(report.uploaded);
  EXPECT_EQ(report.id, "server-id-1");
  EXPECT_EQ(report.upload_attempts, 2);
  // The head's attribute byte becomes 1, and the ID string makes up the rest of the file.
  EXPECT_EQ(ReadFileBytes(Path("completed", uuid, ".meta")),
            MetadataBytes(2, report.last_upload_attempt_time, created, 1,
                          "server-id-1"));
  std::vector<Report> completed;
  ASSERT_EQ(db_->GetCompletedReports(&completed), CrashReportDatabase::kNoError);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].id, "server-id-1");

  // An uploaded report cannot be requested again, and nothing changes.
  const std::string meta_before = ReadFileBytes(Path("completed", uuid, ".meta"));
  // A report that was uploaded refuses a new request, and the metadata must not even be rewritten.
  EXPECT_EQ(db_->RequestUpload(uuid), CrashReportDatabase::kCannotRequestUpload);
  EXPECT_EQ(ReadFileBytes(Path("completed", uuid, ".meta")), meta_before);

  // Skipped, then requested: back in pending with the request flag.
  const UUID skipped = CreateReport();
  // Skipping also moves a report to "completed", but its uploaded bit stays clear, and that is
  // what lets it be requested again.
  ASSERT_EQ(db_->SkipReportUpload(skipped), CrashReportDatabase::kNoError);
  ASSERT_EQ(db_->LookUpCrashReport(skipped, &report),
            CrashReportDatabase::kNoError);
  EXPECT_EQ(report.file_path, Path("completed", skipped, ".dmp"));
  EXPECT_FALSE(report.uploaded);
  // The request moves the report back to "pending" and leaves no copy in "completed". The metadata
  // now holds attributes 2 and no attempts.
  ASSERT_EQ(db_->RequestUpload(skipped), CrashReportDatabase::kNoError);
  EXPECT_FALSE(PathExists(Path("completed", skipped, ".dmp")));
  EXPECT_FALSE(PathExists(Path("completed", skipped, ".meta")));
  ASSERT_EQ(db_->LookUpCrashReport(skipped, &report),
            CrashReportDatabase::kNoError);
  EXPECT_EQ(report.file_path, Path("pending", skipped, ".dmp"));
  EXPECT_TRUE(report.upload_explicitly_requested);
  EXPECT_EQ(ReadFileBytes(Path("pending", skipped, ".meta")),
            MetadataBytes(0, 0, report.creation_time, 2));
  // Requested again while pending: stays, flag kept.
  ASSERT_EQ(db_->RequestUpload(skipped), CrashReportDatabase::kNoError);
  ASSERT_EQ(db_->LookUpCrashReport(skipped, &report),
            CrashReportDatabase::kNoError);
  EXPECT_TRUE(report.upload_explicitly_requested);
  // Skipping clears the request.
  ASSERT_EQ(db_->SkipReportUpload(skipped), CrashReportDatabase::kNoError);
  ASSERT_EQ(db_->LookUpCrashReport(skipped, &report),
            CrashReportDatabase::kNoError);
  EXPECT_FALSE(report.upload_explicitly_requested);

  // Deleted: every file of it goes, attachments included.
  ASSERT_EQ(db_->DeleteReport(uuid), CrashReportDatabase::kNoError);
  ASSERT_EQ(db_->DeleteReport(skipped), CrashReportDatabase::kNoError);
  EXPECT_THAT(ListDirectory(db_path_.Append("completed")), IsEmpty());
  EXPECT_THAT(ListDirectory(db_path_.Append("attachments")), IsEmpty());
  EXPECT_EQ(db_->LookUpCrashReport(uuid, &report),
            CrashReportDatabase::kReportNotFound);
  // Once deleted, every operation on the UUID reports it as not found, not as a generic error.
  EXPECT_EQ(db_->DeleteReport(uuid), CrashReportDatabase::kReportNotFound);
  EXPECT_EQ(db_->SkipReportUpload(uuid), CrashReportDatabase::kReportNotFound);
  EXPECT_EQ(db_->RequestUpload(uuid), CrashReportDatabase::kReportNotFound);

  // No metadata temporaries or locks are left anywhere.
  EXPECT_THAT(ListDirectory(db_path_.Append("pending")), IsEmpty());
}

// Expected names are listed in byte order. Repeats get "-1" and "-2" before the first dot
// ("a.tar.gz" becomes "a-1.tar.gz"). Slashes and spaces become underscores, so "../escape" stays
// inside the report's directory as ".._escape".
TEST_F(DatabaseTest, AttachmentNamesAreSanitizedAndMadeUnique) {
  std::unique_ptr<CrashReportDatabase::NewReport> report;
  ASSERT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
  for (const char* name :
       {"log.txt", "log.txt", "log.txt", "a.tar.gz", "a.tar.gz", "my file/x",
        "../escape"}) {
    EXPECT_TRUE(report->AddAttachment(name)) << name;
  }
  // Names that sanitizing leaves pointing at a directory fail to open.
  LogCapture log;
  // Each of these names opens the attachments directory itself or its parent, so adding it fails
  // and logs an error.
  for (const char* name : {"", ".", ".."})
    EXPECT_FALSE(report->AddAttachment(name)) << "'" << name << "'";
  log.Messages();

  // The UUID is fixed when the report is prepared, and finishing returns that same UUID.
  const UUID uuid = report->ReportID();
  EXPECT_THAT(ListDirectory(AttachmentsDir(uuid)),
              ElementsAre(".._escape", "a-1.tar.gz", "a.tar.gz", "log-1.txt",
                          "log-2.txt", "log.txt", "my_file_x"));
  UUID finished;
  ASSERT_EQ(db_->FinishedWritingCrashReport(std::move(report), &finished),
            CrashReportDatabase::kNoError);
  EXPECT_EQ(finished, uuid);
  EXPECT_EQ(ListDirectory(AttachmentsDir(uuid)).size(), 7u);
}

// Destroying a NewReport that was never finished must remove its minidump from "new" and its
// attachments directory.
TEST_F(DatabaseTest, UnfinishedReportLeavesNothingBehind) {
  std::unique_ptr<CrashReportDatabase::NewReport> report;
  ASSERT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
  const UUID uuid = report->ReportID();
  ASSERT_TRUE(report->Writer()->Write("abc", 3));
  ASSERT_TRUE(report->AddAttachment("one"));
  ASSERT_TRUE(report->AddAttachment("two"));
  EXPECT_TRUE(PathExists(Path("new", uuid, ".dmp")));
  // A new report can be read back before it is finished, from the start of what was written.
  FileReaderInterface* reader = report->Reader();
  ASSERT_TRUE(reader);
  char buffer[3];
  ASSERT_TRUE(reader->ReadExactly(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "abc");

  report.reset();
  EXPECT_THAT(ListDirectory(db_path_.Append("new")), IsEmpty());
  EXPECT_THAT(ListDirectory(db_path_.Append("attachments")), IsEmpty());
}

// A close that fails when the report is finished (a late write error such
// as EIO or a full quota, which a local file system here cannot produce; a
// descriptor closed behind the writer's back makes close fail instead) fails
// that report and leaves nothing behind, instead of ending the process.
TEST_F(DatabaseTest, FailingCloseFailsTheReport) {
  // Runs once with the minidump's descriptor closed and once with an attachment's, so both close
  // paths are exercised.
  for (const bool in_attachment : {false, true}) {
    SCOPED_TRACE(in_attachment ? "attachment" : "minidump");
    std::unique_ptr<CrashReportDatabase::NewReport> report;
    ASSERT_EQ(db_->PrepareNewCrashReport(&report),
              CrashReportDatabase::kNoError);
    ASSERT_TRUE(report->Writer()->Write("abc", 3));
    FileWriter* attachment = report->AddAttachment("log");
    ASSERT_TRUE(attachment);
    // Nothing may open a descriptor between this close and the finish, or
    // it would take the closed number.
    LogCapture log;
    // The writer keeps its now-dead descriptor number, so its own close at finish fails with a bad
    // descriptor. That failure is the one the test provokes.
    ASSERT_EQ(close(in_attachment ? attachment->fd() : report->Writer()->fd()),
              0);

    UUID uuid;
    EXPECT_EQ(db_->FinishedWritingCrashReport(std::move(report), &uuid),
              CrashReportDatabase::kFileSystemError);
    // The failure must be logged and must mention the close. The report appears in no directory
    // afterwards.
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("close")));
    EXPECT_THAT(PendingReportUUIDs(db_.get()), IsEmpty());
    EXPECT_THAT(ListDirectory(db_path_.Append("new")), IsEmpty());
    EXPECT_THAT(ListDirectory(db_path_.Append("pending")), IsEmpty());
    EXPECT_THAT(ListDirectory(db_path_.Append("attachments")), IsEmpty());
  }
}

// The directory the database creates, and each subdirectory, must be owner-only.
TEST_F(DatabaseTest, DirectoriesAreCheckedAndUnsafeOnesRefused) {
  for (const char* subdirectory :
       {"new", "pending", "completed", "attachments"}) {
    EXPECT_EQ(ModeOf(db_path_.Append(subdirectory)), 0700u) << subdirectory;
  }
  EXPECT_EQ(ModeOf(db_path_), 0700u);

  // An existing directory without the tree gets it, when it is safe.
  const base::FilePath plain = dir_.path().Append("plain");
  // Made 0755: readable by others but not writable, so it passes the check and gets the four
  // subdirectories.
  ASSERT_EQ(mkdir(plain.value().c_str(), 0755), 0);
  EXPECT_TRUE(CrashReportDatabase::InitializeWithoutCreating(plain));
  EXPECT_THAT(ListDirectory(plain),
              ElementsAre("attachments", "completed", "new", "pending"));

  struct Case {
    const char* name;
    std::function<void(const base::FilePath&)> damage;
    const char* message;
  };
  const base::FilePath elsewhere = dir_.path().Append("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.value().c_str(), 0700), 0);
  // Each case breaks a database that initialized fine. Both Initialize and
  // InitializeWithoutCreating must then refuse it and log the matching reason.
  const Case cases[] = {
      {"writable by others",
       [](const base::FilePath& path) {
         ASSERT_EQ(chmod(path.value().c_str(), 0777), 0);
       },
       "is writable by group or others"},
      {"writable by group",
       [](const base::FilePath& path) {
         ASSERT_EQ(chmod(path.value().c_str(), 0770), 0);
       },
       "is writable by group or others"},
      {"another owner",
       [](const base::FilePath& path) {
         // Giving a file to another owner needs the chown privilege, so this case, like the
         // capability drop above, expects the tests to run as root.
         ASSERT_EQ(chown(path.value().c_str(), 12345, 12345), 0);
       },
       "is owned by user 12345"},
      {"subdirectory is a link",
       [&elsewhere](const base::FilePath& path) {
         // Replaces "pending" with a link to a real directory elsewhere. Following it would put
         // reports outside the tree, which the empty "elsewhere" listing later rules out.
         ASSERT_EQ(rmdir(path.Append("pending").value().c_str()), 0);
         ASSERT_EQ(symlink(elsewhere.value().c_str(),
                           path.Append("pending").value().c_str()),
                   0);
       },
       "pending not a directory"},
      {"database path is another user's link",
       [](const base::FilePath& path) {
         // The database path itself becomes a link. lchown changes the owner of the link, not of
         // the directory it points to.
         const base::FilePath real(path.value() + ".real");
         ASSERT_EQ(rename(path.value().c_str(), real.value().c_str()), 0);
         ASSERT_EQ(symlink(real.value().c_str(), path.value().c_str()), 0);
         ASSERT_EQ(lchown(path.value().c_str(), 12345, 12345), 0);
       },
       "is a symbolic link owned by user 12345"},
      {"subdirectory writable by others",
       [](const base::FilePath& path) {
         ASSERT_EQ(chmod(path.Append("new").value().c_str(), 0777), 0);
       },
       "is writable by group or others"},
  };
  // Each case gets its own database directory, so one case's damage never affects the next.
  int index = 0;
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const base::FilePath path =
        dir_.path().Append("refused" + std::to_string(index++));
    ASSERT_TRUE(CrashReportDatabase::Initialize(path));
    test_case.damage(path);
    LogCapture log;
    EXPECT_FALSE(CrashReportDatabase::Initialize(path));
    EXPECT_FALSE(CrashReportDatabase::InitializeWithoutCreating(path));
    EXPECT_THAT(log.Messages(),
                Contains(HasSubstr(test_case.message)));
  }
  EXPECT_THAT(ListDirectory(elsewhere), IsEmpty());

  // A link of one's own to a safe database is followed.
  const base::FilePath own_link = dir_.path().Append("own_link");
  // Unlike the case above, a link owned by the current user leads to an accepted database.
  ASSERT_EQ(symlink(db_path_.value().c_str(), own_link.value().c_str()), 0);
  EXPECT_TRUE(CrashReportDatabase::InitializeWithoutCreating(own_link));

  // A missing directory is not made without leave, and a file is no database.
  LogCapture log;
  // Without leave to create, a missing path fails and nothing is made there.
  EXPECT_FALSE(CrashReportDatabase::InitializeWithoutCreating(
      dir_.path().Append("missing")));
  EXPECT_FALSE(PathExists(dir_.path().Append("missing")));
  WriteFileBytes(dir_.path().Append("file"), "x");
  // A regular file at the database path is refused even with leave to create.
  EXPECT_FALSE(CrashReportDatabase::Initialize(dir_.path().Append("file")));
  log.Messages();
}

TEST_F(DatabaseTest, ListingSkipsReportLockedByAnotherProcess) {
  const UUID first = CreateReport();
  const UUID locked = CreateReport();
  const UUID third = CreateReport();

  // HelperProcess runs the lambda in another process. Its return value is what Finish() yields,
  // and the checks between Ready() and Finish() rely on the helper still holding the upload and
  // its lock during that time.
  HelperProcess holder([this, &locked](const std::function<void()>& ready) {
    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    if (db_->GetReportForUploading(locked, &upload) !=
        CrashReportDatabase::kNoError) {
      return 1;
    }
    ready();
    return 0;
  });
  ASSERT_TRUE(holder.Ready());

  LogCapture log;
  // UUIDs are random, so the expected pair is sorted to compare with the listing.
  std::vector<UUID> expected = {first, third};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(PendingReportUUIDs(db_.get()), expected);
  Report report;
  // A locked report is busy for lookup and deletion too, not only for checkout.
  EXPECT_EQ(db_->LookUpCrashReport(locked, &report),
            CrashReportDatabase::kBusyError);
  EXPECT_EQ(db_->DeleteReport(locked), CrashReportDatabase::kBusyError);
  log.Messages();

  // The holder lets go (recording its failed attempt); the report is back.
  EXPECT_EQ(holder.Finish(), 0);
  ASSERT_EQ(db_->LookUpCrashReport(locked, &report),
            CrashReportDatabase::kNoError);
  EXPECT_EQ(report.upload_attempts, 1);
  EXPECT_EQ(PendingReportUUIDs(db_.get()).size(), 3u);
}

TEST_F(DatabaseTest, FinishingIntoBusyPendingLockLeavesNothing) {
  std::unique_ptr<CrashReportDatabase::NewReport> report;
  ASSERT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
  const UUID uuid = report->ReportID();
  ASSERT_TRUE(report->Writer()->Write("abc", 3));
  ASSERT_TRUE(report->AddAttachment("attachment"));

  const base::FilePath pending_path = Path("pending", uuid, ".dmp");
  // The helper takes the pending-side lock of a report that is still in "new", directly through
  // ScopedLockFile, so it never touches the database.
  HelperProcess holder([&pending_path](const std::function<void()>& ready) {
    internal::ScopedLockFile lock;
    if (!lock.ResetAcquire(pending_path))
      return 1;
    ready();
    return 0;
  });
  ASSERT_TRUE(holder.Ready());

  LogCapture log;
  UUID finished;
  // Finishing needs the lock at the report's pending path. Finding it busy, it gives up and
  // removes the minidump and attachments, leaving only the helper's lock.
  EXPECT_EQ(db_->FinishedWritingCrashReport(std::move(report), &finished),
            CrashReportDatabase::kBusyError);
  log.Messages();
  EXPECT_THAT(ListDirectory(db_path_.Append("new")), IsEmpty());
  EXPECT_THAT(ListDirectory(db_path_.Append("attachments")), IsEmpty());
  EXPECT_THAT(ListDirectory(db_path_.Append("pending")),
              ElementsAre(uuid.ToString() + ".lock"));

  // The helper's ScopedLockFile removes the lock file when it goes out of scope, which empties
  // "pending".
  EXPECT_EQ(holder.Finish(), 0);
  EXPECT_THAT(ListDirectory(db_path_.Append("pending")), IsEmpty());
}

TEST_F(DatabaseTest, RequestUploadTakesThePendingLockFirst) {
  const UUID uuid = CreateReport();
  // Skipping puts the report in "completed", so moving it back needs the lock at its pending path.
  ASSERT_EQ(db_->SkipReportUpload(uuid), CrashReportDatabase::kNoError);

  const base::FilePath pending_path = Path("pending", uuid, ".dmp");
  HelperProcess holder([&pending_path](const std::function<void()>& ready) {
    internal::ScopedLockFile lock;
    if (!lock.ResetAcquire(pending_path))
      return 1;
    ready();
    return 0;
  });
  ASSERT_TRUE(holder.Ready());

  LogCapture log;
  // While the pending lock is held elsewhere, the request fails as busy and both completed files
  // stay where they were.
  EXPECT_EQ(db_->RequestUpload(uuid), CrashReportDatabase::kBusyError);
  log.Messages();
  EXPECT_THAT(ListDirectory(db_path_.Append("completed")),
              ElementsAre(uuid.ToString() + ".dmp", uuid.ToString() + ".meta"));
  EXPECT_EQ(holder.Finish(), 0);

  ASSERT_EQ(db_->RequestUpload(uuid), CrashReportDatabase::kNoError);
  EXPECT_THAT(PendingReportUUIDs(db_.get()), ElementsAre(uuid));
}

TEST_F(DatabaseTest, FailedAttemptIsRecordedWhileTheLockIsHeld) {
  const UUID uuid = CreateReport();
  // Non-blocking, so the read loop below ends with -1 once the queued events are drained instead
  // of waiting for more.
  const int inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(inotify_fd, 0);
  // Only renames into the directory and deletions are watched. Creating the temporary or the lock
  // adds nothing to the event list.
  ASSERT_GE(inotify_add_watch(inotify_fd,
                              db_path_.Append("pending").value().c_str(),
                              IN_MOVED_TO | IN_DELETE),
            0);
  {
    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    ASSERT_EQ(db_->GetReportForUploading(uuid, &upload),
              CrashReportDatabase::kNoError);
  }

  // The events in the order they happened: the new metadata must be in place
  // before the lock file goes.
  std::vector<std::string> events;
  // Aligned so the buffer can be read through inotify_event pointers.
  alignas(inotify_event) char buffer[4096];
  ssize_t length;
  while ((length = read(inotify_fd, buffer, sizeof(buffer))) > 0) {
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      events.push_back(std::string(event->mask & IN_MOVED_TO ? "moved " : "deleted ") +
                       event->name);
      // Each record is a fixed header followed by |len| bytes of name, padding included. The next
      // event starts after both.
      offset += sizeof(inotify_event) + event->len;
    }
  }
  close(inotify_fd);
  EXPECT_THAT(events,
              ElementsAre("moved " + uuid.ToString() + ".meta",
                          "deleted " + uuid.ToString() + ".lock"));
}

struct DamageCase {
  const char* name;
  // Damages the pending report |uuid| of the database at |db|.
  std::function<void(const base::FilePath& db, const UUID& uuid)> damage;
  const char* message;
};

// Each damage case runs twice, once through listing and once through checkout. Either path must
// log the reason and delete the damaged report, its lock and its attachments, while the good
// report stays.
TEST_F(DatabaseTest, DamagedReportsAreDeletedByWhoeverReadsThem) {
  auto meta = [](const base::FilePath& db, const UUID& uuid) {
    return db.Append("pending").Append(uuid.ToString() + ".meta");
  };
  const DamageCase cases[] = {
      {"version 2",
       [&meta](const base::FilePath& db, const UUID& uuid) {
         // An otherwise well-formed 32-byte head with version 2.
         WriteFileBytes(meta(db, uuid), MetadataBytes(0, 0, 1, 0, "", 2));
       },
       "metadata version mismatch"},
      {"31 bytes",
       [&meta](const base::FilePath& db, const UUID& uuid) {
         // One byte short of the 32-byte head.
         WriteFileBytes(meta(db, uuid), MetadataBytes(0, 0, 1, 0).substr(0, 31));
       },
       "too short: expected 32, observed 31"},
      {"missing",
       [&meta](const base::FilePath& db, const UUID& uuid) {
         ASSERT_EQ(unlink(meta(db, uuid).value().c_str()), 0);
       },
       "No such file or directory"},
      {"a directory",
       [&meta](const base::FilePath& db, const UUID& uuid) {
         ASSERT_EQ(unlink(meta(db, uuid).value().c_str()), 0);
         ASSERT_EQ(mkdir(meta(db, uuid).value().c_str(), 0700), 0);
       },
       "not a regular file"},
      {"a symbolic link",
       [&meta](const base::FilePath& db, const UUID& uuid) {
         // The expected text is the message for ELOOP, which open returns for a link when it is
         // told not to follow one.
         const std::string target = meta(db, uuid).value() + ".real";
         ASSERT_EQ(rename(meta(db, uuid).value().c_str(), target.c_str()), 0);
         ASSERT_EQ(symlink(target.c_str(), meta(db, uuid).value().c_str()), 0);
       },
       "Too many levels of symbolic links"},
  };

  for (const DamageCase& test_case : cases) {
    for (const bool by_listing : {true, false}) {
      SCOPED_TRACE(std::string(test_case.name) +
                   (by_listing ? " (listing)" : " (checkout)"));
      const UUID good = CreateReport();
      const UUID damaged = CreateReport("dump", {{"a", "b"}});
      test_case.damage(db_path_, damaged);

      LogCapture log;
      if (by_listing) {
        EXPECT_THAT(PendingReportUUIDs(db_.get()), ElementsAre(good));
      } else {
        std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
        // A checkout of a damaged report fails with kDatabaseError rather than kReportNotFound,
        // even though the report is deleted on the way.
        EXPECT_EQ(db_->GetReportForUploading(damaged, &upload),
                  CrashReportDatabase::kDatabaseError);
      }
      EXPECT_THAT(log.Messages(),
                  Contains(HasSubstr(test_case.message)));

      EXPECT_FALSE(PathExists(Path("pending", damaged, ".dmp")));
      EXPECT_FALSE(PathExists(Path("pending", damaged, ".meta")));
      EXPECT_FALSE(PathExists(Path("pending", damaged, ".lock")));
      EXPECT_FALSE(PathExists(AttachmentsDir(damaged)));
      // The good report is removed so that each round starts with an empty "pending".
      ASSERT_EQ(db_->DeleteReport(good), CrashReportDatabase::kNoError);
      // A link's target is not the database's to delete.
      std::error_code ignored;
      // Only the link case leaves a ".real" file, so the error from removing one that does not
      // exist is ignored.
      std::filesystem::remove(Path("pending", damaged, ".meta.real").value(),
                              ignored);
    }
  }

  // A name that is not a UUID.
  const base::FilePath pending = db_path_.Append("pending");
  // The file name is not a UUID, so the report is damaged for good and both its files are removed.
  WriteFileBytes(pending.Append("x.dmp"), "dump");
  WriteFileBytes(pending.Append("x.meta"), MetadataBytes(0, 0, 1, 0));
  LogCapture log;
  EXPECT_THAT(PendingReportUUIDs(db_.get()), IsEmpty());
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("Couldn't interpret report uuid")));
  EXPECT_THAT(ListDirectory(pending), IsEmpty());
}

TEST_F(DatabaseTest, TransientErrorsKeepReports) {
  const UUID uuid = CreateReport("dump", {{"a", "b"}});
  const std::vector<std::string> pending_files =
      ListDirectory(db_path_.Append("pending"));

  // Metadata that cannot be read for want of permission: not corrupt.
  const base::FilePath meta = Path("pending", uuid, ".meta");
  // Write-only for the owner, so reading fails with a permission error once root's override is
  // gone. That is a transient failure, not a corrupt file.
  ASSERT_EQ(chmod(meta.value().c_str(), 0200), 0);
  // Exit status 2 means the capabilities could not be dropped, 1 that a result differed, and 0
  // that the listing was empty without error while lookup and checkout both failed as database
  // errors.
  HelperProcess unprivileged([this, &uuid](const std::function<void()>& ready) {
    if (!DropFilePermissionOverride())
      return 2;
    std::vector<Report> reports;
    const Status listed = db_->GetPendingReports(&reports);
    Report report;
    const Status looked_up = db_->LookUpCrashReport(uuid, &report);
    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    const Status checked_out = db_->GetReportForUploading(uuid, &upload);
    ready();
    return listed == CrashReportDatabase::kNoError && reports.empty() &&
                   looked_up == CrashReportDatabase::kDatabaseError &&
                   checked_out == CrashReportDatabase::kDatabaseError
               ? 0
               : 1;
  });
  ASSERT_TRUE(unprivileged.Ready());
  EXPECT_EQ(unprivileged.Finish(), 0);
  ASSERT_EQ(chmod(meta.value().c_str(), 0600), 0);
  // The directory listing, attachments included, is exactly as before: an unreadable report is
  // kept.
  EXPECT_EQ(ListDirectory(db_path_.Append("pending")), pending_files);
  EXPECT_TRUE(PathExists(AttachmentsDir(uuid).Append("a")));

  // Out of descriptors: listing, checkout and cleaning delete nothing.
  HelperProcess starved([this, &uuid](const std::function<void()>& ready) {
    // dup returns the lowest free descriptor number, which is then released. A soft limit equal to
    // that number blocks every open, and one above it allows exactly one open. For example, with 0
    // to 4 in use the limits are 5 and then 6.
    const int lowest_free = dup(0);
    if (lowest_free < 0)
      return 2;
    close(lowest_free);
    // With no descriptor to spare, nothing opens at all; with one, the
    // directory opens but no report's lock can be made.
    int failures = 0;
    for (rlim_t extra : {0, 1}) {
      // The hard limit sits above the soft one, so the second round can raise the soft limit
      // again.
      const rlimit limit = {static_cast<rlim_t>(lowest_free) + extra,
                            static_cast<rlim_t>(lowest_free) + 16};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 3;
      std::vector<Report> reports;
      db_->GetPendingReports(&reports);
      // A listing that returns reports while starved counts as a failure, and so does a lookup
      // that succeeds with no descriptors at all.
      failures += reports.empty() ? 0 : 1;
      if (extra == 0) {
        Report report;
        failures += db_->LookUpCrashReport(uuid, &report) ==
                            CrashReportDatabase::kNoError
                        ? 1
                        : 0;
      }
      // A TTL of 0 makes any lock count as expired, the most eager cleaning possible. Even so,
      // nothing may be deleted for want of descriptors.
      db_->CleanDatabase(0);
    }
    ready();
    return failures;
  });
  ASSERT_TRUE(starved.Ready());
  EXPECT_EQ(starved.Finish(), 0);
  EXPECT_EQ(ListDirectory(db_path_.Append("pending")), pending_files);
  EXPECT_TRUE(PathExists(AttachmentsDir(uuid).Append("a")));
  EXPECT_THAT(PendingReportUUIDs(db_.get()), ElementsAre(uuid));
}

TEST_F(DatabaseTest, CleaningRemovesExactlyTheLeftovers) {
  const time_t now = time(nullptr);

  // A writer killed in the middle of its report.
  UUID killed;
  {
    int uuid_pipe[2];
    ASSERT_EQ(pipe(uuid_pipe), 0);
    // The pipe exists before the helper starts, so the helper inherits its write end and the
    // parent can read the UUID after the helper is killed.
    HelperProcess writer([this, &uuid_pipe](const std::function<void()>& ready) {
      std::unique_ptr<CrashReportDatabase::NewReport> report;
      if (db_->PrepareNewCrashReport(&report) != CrashReportDatabase::kNoError)
        return 1;
      report->Writer()->Write("half a minidump", 15);
      FileWriter* attachment = report->AddAttachment("log");
      if (!attachment || !attachment->Write("x", 1))
        return 1;
      const UUID uuid = report->ReportID();
      if (write(uuid_pipe[1], &uuid, sizeof(uuid)) != sizeof(uuid))
        return 1;
      ready();
      return 0;
    });
    ASSERT_TRUE(writer.Ready());
    // Killed before it can finish, so the report stays half-written in "new" with its attachment.
    writer.Kill();
    // The UUID was written before ready(), so it is already in the pipe when the parent reads it.
    ASSERT_EQ(read(uuid_pipe[0], &killed, sizeof(killed)),
              static_cast<ssize_t>(sizeof(killed)));
    close(uuid_pipe[0]);
    close(uuid_pipe[1]);
  }
  EXPECT_TRUE(PathExists(Path("new", killed, ".dmp")));
  EXPECT_TRUE(PathExists(AttachmentsDir(killed).Append("log")));
  // Nobody lists a half-written report.
  EXPECT_THAT(PendingReportUUIDs(db_.get()), IsEmpty());
  std::vector<Report> completed;
  ASSERT_EQ(db_->GetCompletedReports(&completed), CrashReportDatabase::kNoError);
  EXPECT_THAT(completed, IsEmpty());

  // Leftovers that interrupted operations leave in "pending".
  const UUID good = CreateReport("good", {{"a", "1"}});
  // A report whose minidump is gone, with only its metadata left.
  const UUID meta_only = CreateReport("m", {{"a", "1"}});
  ASSERT_EQ(unlink(Path("pending", meta_only, ".dmp").value().c_str()), 0);
  // A minidump left without its metadata.
  const UUID dump_only = CreateReport("d", {{"a", "1"}});
  ASSERT_EQ(unlink(Path("pending", dump_only, ".meta").value().c_str()), 0);
  const UUID stale_lock = CreateReport("s", {{"a", "1"}});
  // A lock whose stored time lies four days back, beyond the three-day TTL, so the report is
  // deleted.
  WriteFileBytes(Path("pending", stale_lock, ".lock"), LockBytes(now - 4 * kDay));
  const UUID fresh_lock = CreateReport("f", {{"a", "1"}});
  // A lock taken now, within the TTL, which keeps the report and its attachments.
  WriteFileBytes(Path("pending", fresh_lock, ".lock"), LockBytes(now));
  const UUID with_temporary = CreateReport("t");
  // A metadata temporary beside a healthy report. Only the temporary is removed.
  WriteFileBytes(Path("pending", with_temporary, ".meta.tmp"), "partial");
  // And in "new": a two-day-old and a four-day-old file.
  const base::FilePath recent_new = db_path_.Append("new").Append("recent.dmp");
  const base::FilePath old_new = db_path_.Append("new").Append("old.dmp");
  WriteFileBytes(recent_new, "r");
  WriteFileBytes(old_new, "o");
  SetModificationTime(recent_new, now - 2 * kDay);
  SetModificationTime(old_new, now - 4 * kDay);

  LogCapture log;
  // Five removals are expected: the two half reports, the stale-locked report, the temporary and
  // the four-day-old file in "new". The killed writer's minidump is recent, and recent.dmp at two
  // days is under the TTL.
  EXPECT_EQ(db_->CleanDatabase(kLockfileTTL), 5);
  log.Messages();

  std::vector<std::string> expected_pending = {
      good.ToString() + ".dmp",           good.ToString() + ".meta",
      fresh_lock.ToString() + ".dmp",     fresh_lock.ToString() + ".lock",
      fresh_lock.ToString() + ".meta",    with_temporary.ToString() + ".dmp",
      with_temporary.ToString() + ".meta"};
  std::sort(expected_pending.begin(), expected_pending.end());
  EXPECT_EQ(ListDirectory(db_path_.Append("pending")), expected_pending);
  EXPECT_THAT(ListDirectory(db_path_.Append("new")),
              ElementsAre(killed.ToString() + ".dmp", "recent.dmp"));
  std::vector<std::string> expected_attachments = {
      good.ToString(), fresh_lock.ToString(), killed.ToString()};
  std::sort(expected_attachments.begin(), expected_attachments.end());
  // Attachments of the removed reports go with them. The killed writer's attachments stay while
  // its minidump remains.
  EXPECT_EQ(ListDirectory(db_path_.Append("attachments")),
            expected_attachments);

  // Once the killed writer's file is old enough, it and its attachments go.
  SetModificationTime(Path("new", killed, ".dmp"), now - 4 * kDay);
  EXPECT_EQ(db_->CleanDatabase(kLockfileTTL), 1);
  EXPECT_THAT(ListDirectory(db_path_.Append("new")), ElementsAre("recent.dmp"));
  EXPECT_FALSE(PathExists(AttachmentsDir(killed)));
  EXPECT_TRUE(PathExists(AttachmentsDir(good).Append("a")));
}

TEST_F(DatabaseTest, LockFilesExpireByStoredTimeOrModificationTime) {
  const time_t now = time(nullptr);
  struct Case {
    const char* name;
    std::string content;
    time_t mtime;
    bool expired;
  } cases[] = {
      {"stored time four days old", LockBytes(now - 4 * kDay), now, true},
      {"stored time two days old", LockBytes(now - 2 * kDay), now - 4 * kDay,
       false},
      {"empty, modified four days ago", "", now - 4 * kDay, true},
      {"empty, modified now", "", now, false},
      {"three bytes, modified four days ago", "abc", now - 4 * kDay, true},
  };
  // The stored time decides when the lock holds one, whatever the modification time. An empty or
  // three-byte lock is too short to hold a time, so its modification time decides instead.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const UUID uuid = CreateReport();
    const base::FilePath lock = Path("pending", uuid, ".lock");
    WriteFileBytes(lock, test_case.content);
    // Set after the write, because writing the file would reset its modification time to now.
    SetModificationTime(lock, test_case.mtime);

    LogCapture log;
    // An expired lock takes the whole report with it: lock, minidump and metadata, counted as one.
    EXPECT_EQ(db_->CleanDatabase(kLockfileTTL), test_case.expired ? 1 : 0);
    log.Messages();
    EXPECT_EQ(PathExists(lock), !test_case.expired);
    EXPECT_EQ(PathExists(Path("pending", uuid, ".dmp")), !test_case.expired);
    EXPECT_EQ(PathExists(Path("pending", uuid, ".meta")), !test_case.expired);
    if (!test_case.expired) {
      // A live lock is removed by hand so that DeleteReport can take the lock and the next case
      // starts clean.
      ASSERT_EQ(unlink(lock.value().c_str()), 0);
      ASSERT_EQ(db_->DeleteReport(uuid), CrashReportDatabase::kNoError);
    }
  }
}

TEST_F(DatabaseTest, OrphanedAttachmentsAreRemovedOthersKept) {
  const base::FilePath root = db_path_.Append("attachments");
  const UUID kept = CreateReport("k", {{"a", "1"}});

  UUID orphan;
  orphan.InitializeWithNew();
  ASSERT_EQ(mkdir(AttachmentsDir(orphan).value().c_str(), 0700), 0);
  // A directory named by a UUID with no report file and no lock anywhere, so cleaning removes it.
  WriteFileBytes(AttachmentsDir(orphan).Append("f"), "x");

  // Busy: someone holds the lock of a report that has no file (yet).
  UUID busy;
  busy.InitializeWithNew();
  ASSERT_EQ(mkdir(AttachmentsDir(busy).value().c_str(), 0700), 0);
  // A fresh lock with no report beside it marks a report in progress, so its attachments are kept.
  WriteFileBytes(Path("pending", busy, ".lock"), LockBytes(time(nullptr)));

  std::unique_ptr<CrashReportDatabase::NewReport> in_progress;
  ASSERT_EQ(db_->PrepareNewCrashReport(&in_progress),
            CrashReportDatabase::kNoError);
  // A prepared report still in "new" keeps its attachments directory.
  ASSERT_TRUE(in_progress->AddAttachment("a"));

  // A name that is not a UUID is logged and left alone, not deleted.
  ASSERT_EQ(mkdir(root.Append("notauuid").value().c_str(), 0700), 0);

  LogCapture log;
  db_->CleanDatabase(kLockfileTTL);
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("unexpected attachment dir name notauuid")));

  std::vector<std::string> expected = {kept.ToString(), busy.ToString(),
                                       in_progress->ReportID().ToString(),
                                       "notauuid"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDirectory(root), expected);
}

TEST_F(DatabaseTest, LinkAtAttachmentDirectoryIsNotFollowed) {
  const base::FilePath elsewhere = dir_.path().Append("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.value().c_str(), 0700), 0);
  WriteFileBytes(elsewhere.Append("secret"), "do not read");

  std::unique_ptr<CrashReportDatabase::NewReport> report;
  ASSERT_EQ(db_->PrepareNewCrashReport(&report), CrashReportDatabase::kNoError);
  const UUID uuid = report->ReportID();
  // Making the link succeeds only because preparing the report did not create its attachments
  // directory.
  ASSERT_EQ(symlink(elsewhere.value().c_str(),
                    AttachmentsDir(uuid).value().c_str()),
            0);
  LogCapture log;
  // Adding an attachment refuses to go through the link. Finishing still succeeds, with no
  // attachments.
  EXPECT_FALSE(report->AddAttachment("planted"));
  log.Messages();
  UUID finished;
  ASSERT_EQ(db_->FinishedWritingCrashReport(std::move(report), &finished),
            CrashReportDatabase::kNoError);

  // Nothing behind the link is read, counted or deleted.
  Report listed;
  ASSERT_EQ(db_->LookUpCrashReport(uuid, &listed), CrashReportDatabase::kNoError);
  // A size of zero shows that the files behind the link were not measured.
  EXPECT_EQ(listed.total_size, 0u);
  {
    std::unique_ptr<const CrashReportDatabase::UploadReport> upload;
    LogCapture upload_log;
    ASSERT_EQ(db_->GetReportForUploading(uuid, &upload),
              CrashReportDatabase::kNoError);
    upload_log.Messages();
    EXPECT_THAT(upload->GetAttachments(), IsEmpty());
  }
  ASSERT_EQ(db_->DeleteReport(uuid), CrashReportDatabase::kNoError);
  db_->CleanDatabase(kLockfileTTL);
  // Neither deleting the report nor cleaning touched the directory behind the link or its file.
  EXPECT_THAT(ListDirectory(elsewhere), ElementsAre("secret"));
  EXPECT_EQ(ReadFileBytes(elsewhere.Append("secret")), "do not read");
}

TEST_F(DatabaseTest, SeveralProcessesShareOneTree) {
  // Three writers at 15 reports each leave 45 pending reports, which is two files each in
  // "pending" and no locks.
  constexpr int kWriters = 3;
  constexpr int kReportsEach = 15;
  std::vector<std::unique_ptr<HelperProcess>> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(std::make_unique<HelperProcess>(
        [this](const std::function<void()>& ready) {
          int failures = 0;
          for (int n = 0; n < kReportsEach; ++n) {
            std::unique_ptr<CrashReportDatabase::NewReport> report;
            if (db_->PrepareNewCrashReport(&report) !=
                CrashReportDatabase::kNoError) {
              ++failures;
              continue;
            }
            report->Writer()->Write("dump", 4);
            UUID uuid;
            if (db_->FinishedWritingCrashReport(std::move(report), &uuid) !=
                CrashReportDatabase::kNoError) {
              ++failures;
            }
            // Everyone lists, checks out and cleans while the others write;
            // a report is never seen half made.
            std::vector<Report> reports;
            if (db_->GetPendingReports(&reports) !=
                CrashReportDatabase::kNoError) {
              ++failures;
            }
            for (const Report& listed : reports) {
              // An empty path or zero creation time would mean a report was listed before its
              // metadata was complete.
              if (listed.file_path.empty() || listed.creation_time == 0)
                ++failures;
            }
            // Each writer cleans while others are finishing reports, so cleaning must not remove a
            // report in the middle of being finished.
            db_->CleanDatabase(kLockfileTTL);
          }
          ready();
          return failures;
        }));
  }
  LogCapture log;
  for (auto& writer : writers) {
    ASSERT_TRUE(writer->Ready());
    EXPECT_EQ(writer->Finish(), 0);
  }
  log.Messages();
  EXPECT_EQ(PendingReportUUIDs(db_.get()).size(), static_cast<size_t>(kWriters * kReportsEach));
  EXPECT_EQ(ListDirectory(db_path_.Append("pending")).size(),
            static_cast<size_t>(2 * kWriters * kReportsEach));
}

// An operator's listing takes no locks. While another process rewrites the
// metadata of some reports, moves others to "completed" and deletes others,
// every listing (pending, then completed) shows each report whole (its size
// as it was made) or not at all, shows nothing as damaged, and never misses a
// report that is rewritten or moved.
TEST_F(DatabaseTest, ListingWhileAnotherProcessChangesReports) {
  constexpr int kEach = 50;
  const std::map<std::string, std::string> attachments = {
      {"log.txt", "attached"}};
  std::vector<UUID> rewritten, moved, deleted;
  for (int i = 0; i < kEach; ++i) {
    rewritten.push_back(CreateReport("minidump", attachments));
    moved.push_back(CreateReport("minidump", attachments));
    deleted.push_back(CreateReport("minidump", attachments));
  }
  std::vector<Report> before;
  std::vector<CrashReportDatabase::DamagedReport> damaged;
  ASSERT_EQ(db_->InspectReports(true, &before, &damaged),
            CrashReportDatabase::kNoError);
  ASSERT_EQ(before.size(), static_cast<size_t>(3 * kEach));
  // Every report is made alike: 8 bytes of "minidump" and 8 of "attached", so any listing with
  // another size saw a report partly written.
  const uint64_t size = before[0].total_size;
  EXPECT_EQ(size, 8u + 8u);

  // Rewritten and moved reports exist throughout, so every round must see all of them. Deleted
  // ones may appear or not.
  std::vector<UUID> staying = rewritten;
  staying.insert(staying.end(), moved.begin(), moved.end());
  std::sort(staying.begin(), staying.end());

  const base::FilePath done = dir_.path().Append("done");
  // Requesting an upload for a pending report rewrites its metadata in place, skipping moves it to
  // "completed", and deleting removes it.
  HelperProcess changer([&](const std::function<void()>& ready) {
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      failures += db_->RequestUpload(rewritten[i]) !=
                  CrashReportDatabase::kNoError;
      failures += db_->SkipReportUpload(moved[i]) !=
                  CrashReportDatabase::kNoError;
      failures += db_->DeleteReport(deleted[i]) !=
                  CrashReportDatabase::kNoError;
    }
    // The marker file tells the listing loop that the helper has made all its changes.
    WriteFileBytes(done, "");
    ready();
    return failures;
  });

  int rounds = 0;
  for (bool last = false; !last; ++rounds) {
    // Checked at the start of a round, so one full round runs after the helper is done. The round
    // cap ends the loop if the marker never shows up.
    last = PathExists(done) || rounds > 100000;
    std::vector<UUID> seen;
    // Pending is listed before completed. A report moved between the two listings is then found in
    // "completed", so the move cannot hide it.
    for (const bool pending : {true, false}) {
      std::vector<Report> reports;
      damaged.clear();
      ASSERT_EQ(db_->InspectReports(pending, &reports, &damaged),
                CrashReportDatabase::kNoError);
      ASSERT_THAT(damaged, testing::IsEmpty());
      for (const Report& report : reports) {
        ASSERT_EQ(report.total_size, size) << report.uuid.ToString();
        ASSERT_NE(report.creation_time, 0);
        seen.push_back(report.uuid);
      }
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_TRUE(std::includes(
        seen.begin(), seen.end(), staying.begin(), staying.end()))
        << "round " << rounds;
  }
  ASSERT_TRUE(changer.Ready());
  EXPECT_EQ(changer.Finish(), 0);
  // More than one round means at least one listing ran while the helper was still making changes.
  EXPECT_GT(rounds, 1);

  std::vector<Report> completed;
  ASSERT_EQ(db_->InspectReports(false, &completed, &damaged),
            CrashReportDatabase::kNoError);
  // When the helper is done, "completed" holds the 50 skipped reports. "pending" holds the 50
  // requested ones, each with its flag kept.
  EXPECT_EQ(completed.size(), static_cast<size_t>(kEach));
  std::vector<Report> pending;
  ASSERT_EQ(db_->InspectReports(true, &pending, &damaged),
            CrashReportDatabase::kNoError);
  ASSERT_EQ(pending.size(), static_cast<size_t>(kEach));
  for (const Report& report : pending)
    EXPECT_TRUE(report.upload_explicitly_requested);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
