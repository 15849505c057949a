// Copyright 2026 The Wrenfold Authors
//
// Reads the info structure and annotations of a real client: the test
// program wrenfold_info_client, built with the client library, found through
// the ELF note that library puts into it, read under ptrace.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "gtest/gtest.h"
#include "snapshot/elf/elf_image_reader.h"
#include "snapshot/in_process_info/image_annotation_reader.h"
#include "snapshot/in_process_info/wrenfold_info_reader.h"
#include "snapshot/test_support/wrenfold_info_client.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/misc/paths.h"
#include "util/test_support/reporting_child.h"
#include "util/process/process_memory_range.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

namespace info_client = test::info_client;

TEST(WrenfoldInfoReaderLive, ReadsARealClientThroughItsNote) {
  test::ReportingChild client;
  info_client::Report report;
  ASSERT_TRUE(client.Start("wrenfold_info_client", &report, sizeof(report)));

  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(client.pid()));
  ProcessMemoryRange process_range;
  ASSERT_TRUE(process_range.Initialize(connection.Memory(),
                                       connection.Is64Bit()));
  ElfImageReader image;
  ASSERT_TRUE(image.Initialize(process_range, report.ehdr_address));

  // The note leads to the structure the client filled.
  VMAddress info_address;
  ASSERT_TRUE(WrenfoldInfoAddressFromNote(image, &info_address));
  EXPECT_EQ(info_address, report.info_address);

  // Read through the image's own range, as the module snapshot does: the
  // structure lies inside the executable's loaded extent.
  ProcessMemoryRange image_range;
  ASSERT_TRUE(image_range.Initialize(*image.Memory()));
  WrenfoldInfoReader info;
  ASSERT_TRUE(info.Initialize(&image_range, info_address));
  EXPECT_EQ(info.WrenfoldHandlerBehavior(), info_client::kHandlerBehavior);
  EXPECT_EQ(info.SystemCrashReporterForwarding(), info_client::kForwarding);
  EXPECT_EQ(info.GatherIndirectlyReferencedMemory(),
            info_client::kGatherMemory);
  EXPECT_EQ(info.IndirectlyReferencedMemoryCap(), info_client::kMemoryCap);
  EXPECT_EQ(info.LimitStackCaptureToSp(), info_client::kLimitStackToSp);
  EXPECT_EQ(info.ExtraMemoryRanges(), 0u);
  EXPECT_EQ(info.UserDataMinidumpStreamHead(), 0u);
  ASSERT_NE(info.SimpleAnnotations(), 0u);
  ASSERT_NE(info.AnnotationsList(), 0u);

  ImageAnnotationReader annotations(&process_range);
  std::map<std::string, std::string> simple;
  ASSERT_TRUE(annotations.SimpleMap(info.SimpleAnnotations(), &simple));
  EXPECT_EQ(simple, info_client::ReadSimpleAnnotations());

  // Newest first; the cleared annotation is skipped silently, the one with
  // the unmapped name (the newest, index 0) with a warning.
  std::vector<AnnotationSnapshot> objects;
  test::LogCapture log;
  ASSERT_TRUE(annotations.AnnotationsList(info.AnnotationsList(), &objects));
  const std::vector<std::string> messages = log.Messages();
  const std::string string_value = info_client::kStringValue;
  const std::vector<AnnotationSnapshot> expected = {
      AnnotationSnapshot(info_client::kBytesName,
                         info_client::kBytesType,
                         info_client::BytesValue()),
      AnnotationSnapshot(info_client::kStringName,
                         1,
                         std::vector<uint8_t>(string_value.begin(),
                                              string_value.end())),
  };
  EXPECT_EQ(objects, expected);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "could not read annotation name at index 0");
}

}  // namespace
}  // namespace wrenfold
