// Copyright 2026 The Wrenfold Authors
//
// Module snapshots of a real client: the test program wrenfold_info_client
// (built with the client library, so its executable has an info structure
// and annotations), its shared libraries and the dynamic loader, found by
// the process reader under ptrace. Build IDs are checked against what
// readelf finds in the same files on disk.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/hex_encode.h"
#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"
#include "snapshot/elf/module_snapshot_elf.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/test_support/wrenfold_info_client.h"
#include "util/file/file_io.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/test_support/reporting_child.h"
#include "util/process/process_memory_range.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using internal::ModuleSnapshotElf;
namespace info_client = test::info_client;

// The path of the file mapped at |address| in |pid|, from its maps file;
// empty for anonymous and pseudo mappings.
std::string MappedFile(pid_t pid, uint64_t address) {
  std::string maps;
  if (!LoggingReadEntireFile(
          base::FilePath(base::StringPrintf("/proc/%d/maps", pid)), &maps)) {
    return std::string();
  }
  std::istringstream lines(maps);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long long start, end;
    int path_at = -1;
    if (sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end,
               &path_at) < 2 ||
        path_at < 0) {
      continue;
    }
    if (address >= start && address < end) {
      const std::string path = line.substr(path_at);
      return !path.empty() && path[0] == '/' ? path : std::string();
    }
  }
  return std::string();
}

// The build ID readelf prints for |path| in hexadecimal, or empty.
std::string ReadelfBuildID(const std::string& path) {
  const std::string command = "readelf -n '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    return std::string();
  }
  std::string result;
  char line[512];
  while (fgets(line, sizeof(line), pipe)) {
    const char* found = strstr(line, "Build ID: ");
    if (found && result.empty()) {
      result = found + strlen("Build ID: ");
      result.erase(result.find_last_not_of(" \n") + 1);
    }
  }
  pclose(pipe);
  return result;
}

TEST(ModuleSnapshotElfLive, RealModulesOfAClient) {
  test::ReportingChild client;
  info_client::Report report;
  ASSERT_TRUE(client.Start("wrenfold_info_client", &report, sizeof(report)));

  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(client.pid()));
  ProcessReaderLinux process_reader;
  ASSERT_TRUE(process_reader.Initialize(&connection));
  ProcessMemoryRange process_range;
  ASSERT_TRUE(process_range.Initialize(process_reader.Memory(),
                                       process_reader.Is64Bit()));

  const std::vector<ProcessReaderLinux::Module>& modules =
      process_reader.Modules();
  ASSERT_GE(modules.size(), 3u);  // the executable, libc, the loader at least

  std::vector<std::unique_ptr<ModuleSnapshotElf>> snapshots;
  for (const ProcessReaderLinux::Module& module : modules) {
    snapshots.push_back(std::make_unique<ModuleSnapshotElf>(
        module.name, module.elf_reader, module.type, &process_range,
        process_reader.Memory()));
    ASSERT_TRUE(snapshots.back()->Initialize());
  }

  size_t loaders = 0;
  size_t build_ids_checked = 0;
  bool saw_libc = false;
  for (size_t index = 0; index < snapshots.size(); ++index) {
    const ModuleSnapshotElf& module = *snapshots[index];
    SCOPED_TRACE(module.Name());
    const std::string file = MappedFile(client.pid(), module.Address());

    if (index == 0) {
      EXPECT_EQ(module.GetModuleType(), ModuleSnapshot::kModuleTypeExecutable);
      EXPECT_EQ(file, client.program());
      EXPECT_EQ(module.DebugFileName(), "wrenfold_info_client");
    } else if (module.GetModuleType() ==
               ModuleSnapshot::kModuleTypeDynamicLoader) {
      ++loaders;
      EXPECT_NE(file.find("/ld-linux"), std::string::npos) << file;
    } else {
      EXPECT_EQ(module.GetModuleType(),
                ModuleSnapshot::kModuleTypeSharedLibrary);
      EXPECT_EQ(file.find("/ld-linux"), std::string::npos) << file;
    }
    if (module.Name() == "libc.so.6") {
      saw_libc = true;
      EXPECT_EQ(module.DebugFileName(), "libc.so.6");
    }
    EXPECT_EQ(module.Size(), modules[index].elf_reader->Size());

    // The vDSO has no file to compare with.
    if (file.empty()) {
      continue;
    }
    const std::vector<uint8_t> build_id = module.BuildID();
    EXPECT_EQ(base::HexEncode(build_id), ReadelfBuildID(file)) << file;
    ++build_ids_checked;

    if (!build_id.empty()) {
      UUID uuid;
      uint32_t age = 1;
      module.UUIDAndAge(&uuid, &age);
      EXPECT_EQ(age, 0u);
      std::vector<uint8_t> first_16 = build_id;
      first_16.resize(16);
      EXPECT_EQ(memcmp(&uuid, first_16.data(), 16), 0);
    }
  }
  EXPECT_EQ(loaders, 1u);
  EXPECT_TRUE(saw_libc);
  EXPECT_EQ(build_ids_checked + 1, snapshots.size());  // all but the vDSO
  // The system's libraries are built with build IDs; an all-empty result
  // would mean none was read.
  EXPECT_FALSE(snapshots[0]->BuildID().empty());

  // Only the executable links the client library.
  ModuleSnapshotElf& executable = *snapshots[0];
  WrenfoldInfoClientOptions options;
  options.limit_stack_capture_to_sp = kEnabled;
  ASSERT_TRUE(executable.GetWrenfoldOptions(&options));
  EXPECT_EQ(options.wrenfold_handler_behavior, info_client::kHandlerBehavior);
  EXPECT_EQ(options.system_crash_reporter_forwarding, info_client::kForwarding);
  EXPECT_EQ(options.gather_indirectly_referenced_memory,
            info_client::kGatherMemory);
  EXPECT_EQ(options.indirectly_referenced_memory_cap, info_client::kMemoryCap);
  EXPECT_EQ(options.limit_stack_capture_to_sp, kEnabled);
  for (size_t index = 1; index < snapshots.size(); ++index) {
    WrenfoldInfoClientOptions unused;
    EXPECT_FALSE(snapshots[index]->GetWrenfoldOptions(&unused))
        << snapshots[index]->Name();
    EXPECT_TRUE(snapshots[index]->AnnotationsSimpleMap().empty());
    EXPECT_TRUE(snapshots[index]->AnnotationObjects().empty());
  }

  EXPECT_EQ(executable.AnnotationsSimpleMap(),
            info_client::ReadSimpleAnnotations());
  EXPECT_TRUE(executable.AnnotationsVector().empty());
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
  {
    // The newest annotation's name lies in unmapped memory: skipped.
    test::LogCapture log;
    EXPECT_EQ(executable.AnnotationObjects(), expected);
  }
  EXPECT_TRUE(executable.CustomMinidumpStreams().empty());
}

}  // namespace
}  // namespace wrenfold
