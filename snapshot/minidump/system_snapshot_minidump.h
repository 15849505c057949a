// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_SYSTEM_SNAPSHOT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_SYSTEM_SNAPSHOT_MINIDUMP_H_

#include <stdint.h>

#include <string>

#include "minidump_format/minidump_format.h"
#include "snapshot/minidump/minidump_file_view.h"
#include "snapshot/system_snapshot.h"

namespace wrenfold {
namespace internal {

// The system info stream of a minidump, and the full OS version from its
// misc info stream. Without a system info stream every value is zero.
class SystemSnapshotMinidump final : public SystemSnapshot {
 public:
  SystemSnapshotMinidump();
  SystemSnapshotMinidump(const SystemSnapshotMinidump&) = delete;
  SystemSnapshotMinidump& operator=(const SystemSnapshotMinidump&) = delete;
  ~SystemSnapshotMinidump() override;

  // Reads the system info stream at |location| and its CSD version string.
  // |full_version| is the misc info build string up to its first ";".
  bool Initialize(MinidumpFileView* view,
                  const MINIDUMP_LOCATION_DESCRIPTOR& location,
                  const std::string& full_version);

  // The pointer-authentication mask from the extension info stream.
  void SetAddressMask(uint64_t address_mask) { address_mask_ = address_mask; }

  // SystemSnapshot:
  CPUArchitecture GetCPUArchitecture() const override;
  uint32_t CPURevision() const override;
  uint8_t CPUCount() const override;
  std::string CPUVendor() const override;
  OperatingSystem GetOperatingSystem() const override;
  bool OSServer() const override;
  void OSVersion(int* major,
                 int* minor,
                 int* bugfix,
                 std::string* build) const override;
  std::string OSVersionFull() const override;

  uint64_t AddressMask() const override;

  // Not recorded in a minidump; these give zero or empty values.
  void CPUFrequency(uint64_t* current_hz, uint64_t* max_hz) const override;
  uint32_t CPUX86Signature() const override;
  uint64_t CPUX86Features() const override;
  uint64_t CPUX86ExtendedFeatures() const override;
  uint32_t CPUX86Leaf7Features() const override;
  bool CPUX86SupportsDAZ() const override;
  std::string MachineDescription() const override;
  bool NXEnabled() const override;
  void TimeZone(DaylightSavingTimeStatus* dst_status,
                int* standard_offset_seconds,
                int* daylight_offset_seconds,
                std::string* standard_name,
                std::string* daylight_name) const override;

 private:
  MINIDUMP_SYSTEM_INFO minidump_system_info_;
  std::string minidump_build_name_;  // the CSD version text
  std::string full_version_;
  uint64_t address_mask_ = 0;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_SYSTEM_SNAPSHOT_MINIDUMP_H_
