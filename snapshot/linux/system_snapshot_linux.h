// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_SYSTEM_SNAPSHOT_LINUX_H_
#define WRENFOLD_SNAPSHOT_LINUX_SYSTEM_SNAPSHOT_LINUX_H_

#include <stdint.h>
#include <sys/time.h>

#include <string>

#include "base/files/file_path.h"
#include "snapshot/system_snapshot.h"
#include "snapshot/x86/cpuid_reader.h"

namespace wrenfold {

class ProcessReaderLinux;

namespace internal {

// The machine and operating system a traced process runs on, at the time of
// its snapshot. The processor is identified by the handler on itself (it runs
// on the same machine); the processor count and frequency come from /sys,
// the kernel version from uname(). Nothing here fails the snapshot: a value
// that cannot be had keeps its initial value (0, -1 or empty) after a
// warning.
class SystemSnapshotLinux final : public SystemSnapshot {
 public:
  SystemSnapshotLinux();
  SystemSnapshotLinux(const SystemSnapshotLinux&) = delete;
  SystemSnapshotLinux& operator=(const SystemSnapshotLinux&) = delete;
  ~SystemSnapshotLinux() override;

  // |process_reader| and |snapshot_time| are not owned and must outlive this
  // object; the time zone is computed at *snapshot_time on each request.
  void Initialize(ProcessReaderLinux* process_reader,
                  const timeval* snapshot_time);

  // SystemSnapshot:
  CPUArchitecture GetCPUArchitecture() const override;
  uint32_t CPURevision() const override;
  uint8_t CPUCount() const override;
  std::string CPUVendor() const override;
  void CPUFrequency(uint64_t* current_hz, uint64_t* max_hz) const override;
  uint32_t CPUX86Signature() const override;
  uint64_t CPUX86Features() const override;
  uint64_t CPUX86ExtendedFeatures() const override;
  uint32_t CPUX86Leaf7Features() const override;
  bool CPUX86SupportsDAZ() const override;
  OperatingSystem GetOperatingSystem() const override;
  bool OSServer() const override;
  void OSVersion(int* major,
                 int* minor,
                 int* bugfix,
                 std::string* build) const override;
  std::string OSVersionFull() const override;
  std::string MachineDescription() const override;
  bool NXEnabled() const override;
  void TimeZone(DaylightSavingTimeStatus* dst_status,
                int* standard_offset_seconds,
                int* daylight_offset_seconds,
                std::string* standard_name,
                std::string* daylight_name) const override;
  uint64_t AddressMask() const override;

  // The parsers behind Initialize() and CPUFrequency(), for their tests.

  // Parses the kernel's list of online processors ("0-3,8-11\n"): the
  // first processor of the first piece, and the count, cut to 255 with a
  // warning. False (after one log line) for malformed text; the outputs are
  // then unchanged.
  static bool ParseCPUsOnline(const std::string& text,
                              uint32_t* target_cpu,
                              uint8_t* cpu_count);

  // Parses a kernel release "major.minor.bugfix<rest>" into the numbers it
  // yields, in order, until one fails (warning); the rest of the third part
  // is appended to |build| (after a space if |build| is not empty).
  static void ParseKernelRelease(const std::string& release,
                                 int* major,
                                 int* minor,
                                 int* bugfix,
                                 std::string* build);

  // Reads a cpufreq file (kHz and a newline) as Hz. False after one log line
  // when the file cannot be read or does not hold such a number.
  static bool ReadCPUFrequencyFile(const base::FilePath& path, uint64_t* hz);

 private:
  // Reads /sys/devices/system/cpu/online into target_cpu_ and cpu_count_.
  void ReadCPUsOnline();

  std::string os_version_full_;
  std::string os_version_build_;
  ProcessReaderLinux* process_reader_;  // weak
  const timeval* snapshot_time_;        // weak
  CpuidReader cpuid_;
  int os_version_major_;
  int os_version_minor_;
  int os_version_bugfix_;
  uint32_t target_cpu_;
  uint8_t cpu_count_;
  bool initialized_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_SYSTEM_SNAPSHOT_LINUX_H_
