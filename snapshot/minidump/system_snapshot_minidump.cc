// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/system_snapshot_minidump.h"

#include "base/logging.h"
#include "snapshot/minidump/minidump_string_reader.h"

namespace wrenfold {
namespace internal {

SystemSnapshotMinidump::SystemSnapshotMinidump()
    : minidump_system_info_(), minidump_build_name_(), full_version_() {
  // Without a system info stream the architecture is unknown, not x86 (0).
  minidump_system_info_.ProcessorArchitecture = kMinidumpCPUArchitectureUnknown;
}

SystemSnapshotMinidump::~SystemSnapshotMinidump() = default;

// Stores |full_version| before any check, so OSVersionFull() returns it even when this returns
// false. Returns false if the stream is too small, the record can't be read or the CSD version
// string can't be read. In that last case the system info fields are already filled.
bool SystemSnapshotMinidump::Initialize(
    MinidumpFileView* view,
    const MINIDUMP_LOCATION_DESCRIPTOR& location,
    const std::string& full_version) {
  full_version_ = full_version;
  // A stream larger than the record is accepted and only its leading sizeof(MINIDUMP_SYSTEM_INFO)
  // bytes are read. A smaller one is rejected before anything is read.
  if (location.DataSize < sizeof(minidump_system_info_)) {
    LOG(ERROR) << "system info size mismatch";
    return false;
  }
  // The record must be read first because the string's offset, CSDVersionRva, comes from it. &&
  // skips the string read when the record read fails.
  return view->ReadRecordAt(location.Rva, &minidump_system_info_) &&
         ReadMinidumpUTF16String(
             view, minidump_system_info_.CSDVersionRva, &minidump_build_name_);
}

CPUArchitecture SystemSnapshotMinidump::GetCPUArchitecture() const {
  // The Win64-hosted codes map to the 32-bit architecture (X86Win64 to x86, ARM32Win64 to ARM),
  // and both ARM64 codes map to ARM64. Any other value, including the unknown value set by the
  // constructor, gives kCPUArchitectureUnknown.
  switch (minidump_system_info_.ProcessorArchitecture) {
    case kMinidumpCPUArchitectureX86:
    case kMinidumpCPUArchitectureX86Win64:
      return kCPUArchitectureX86;
    case kMinidumpCPUArchitectureAMD64:
      return kCPUArchitectureX86_64;
    case kMinidumpCPUArchitectureARM:
    case kMinidumpCPUArchitectureARM32Win64:
      return kCPUArchitectureARM;
    case kMinidumpCPUArchitectureARM64:
    case kMinidumpCPUArchitectureARM64Quarlock:
      return kCPUArchitectureARM64;
    case kMinidumpCPUArchitectureMIPS:
      return kCPUArchitectureMIPSEL;
    case kMinidumpCPUArchitectureRISCV64Quarlock:
      return kCPUArchitectureRISCV64;
    default:
      return kCPUArchitectureUnknown;
  }
}

uint32_t SystemSnapshotMinidump::CPURevision() const {
  return minidump_system_info_.ProcessorRevision;
}

uint8_t SystemSnapshotMinidump::CPUCount() const {
  return minidump_system_info_.NumberOfProcessors;
}

std::string SystemSnapshotMinidump::CPUVendor() const {
  // Only dumps that map to x86 (X86Win64 included) read the x86 CPU info. All others, x86-64
  // included, give an empty string.
  if (GetCPUArchitecture() != kCPUArchitectureX86) {
    return std::string();
  }
  const auto& vendor = minidump_system_info_.Cpu.X86CpuInfo.VendorId;
  // The string always has sizeof(VendorId) bytes; it does not stop at a NUL, so any zero bytes in
  // the array are kept.
  return std::string(reinterpret_cast<const char*>(vendor), sizeof(vendor));
}

SystemSnapshot::OperatingSystem SystemSnapshotMinidump::GetOperatingSystem()
    const {
  // All three Win32 platform codes collapse to Windows, and unlisted codes give
  // kOperatingSystemUnknown.
  switch (minidump_system_info_.PlatformId) {
    case kMinidumpOSLinux:
      return kOperatingSystemLinux;
    case kMinidumpOSWin32s:
    case kMinidumpOSWin32Windows:
    case kMinidumpOSWin32NT:
      return kOperatingSystemWindows;
    case kMinidumpOSMacOSX:
      return kOperatingSystemMacOSX;
    case kMinidumpOSAndroid:
      return kOperatingSystemAndroid;
    case kMinidumpOSFuchsia:
      return kOperatingSystemFuchsia;
    default:
      return kOperatingSystemUnknown;
  }
}

bool SystemSnapshotMinidump::OSServer() const {
  // Any ProductType other than the server value, including zero from a missing stream, reports
  // false.
  return minidump_system_info_.ProductType == kMinidumpOSTypeServer;
}

// The minidump BuildNumber is returned as |bugfix|, and |build| gets the CSD version text read by
// Initialize().
void SystemSnapshotMinidump::OSVersion(int* major,
                                       int* minor,
                                       int* bugfix,
                                       std::string* build) const {
  *major = static_cast<int>(minidump_system_info_.MajorVersion);
  *minor = static_cast<int>(minidump_system_info_.MinorVersion);
  *bugfix = static_cast<int>(minidump_system_info_.BuildNumber);
  *build = minidump_build_name_;
}

std::string SystemSnapshotMinidump::OSVersionFull() const {
  return full_version_;
}

void SystemSnapshotMinidump::CPUFrequency(uint64_t* current_hz,
                                          uint64_t* max_hz) const {
  *current_hz = 0;
  *max_hz = 0;
}

uint32_t SystemSnapshotMinidump::CPUX86Signature() const {
  return 0;
}

uint64_t SystemSnapshotMinidump::CPUX86Features() const {
  return 0;
}

uint64_t SystemSnapshotMinidump::CPUX86ExtendedFeatures() const {
  return 0;
}

uint32_t SystemSnapshotMinidump::CPUX86Leaf7Features() const {
  return 0;
}

bool SystemSnapshotMinidump::CPUX86SupportsDAZ() const {
  return false;
}

std::string SystemSnapshotMinidump::MachineDescription() const {
  return std::string();
}

bool SystemSnapshotMinidump::NXEnabled() const {
  return false;
}

// Reports a zone that does not observe daylight saving time, with both offsets zero.
void SystemSnapshotMinidump::TimeZone(DaylightSavingTimeStatus* dst_status,
                                      int* standard_offset_seconds,
                                      int* daylight_offset_seconds,
                                      std::string* standard_name,
                                      std::string* daylight_name) const {
  *dst_status = kDoesNotObserveDaylightSavingTime;
  *standard_offset_seconds = 0;
  *daylight_offset_seconds = 0;
  // The names are cleared rather than left alone, so the caller's earlier contents never survive.
  standard_name->clear();
  daylight_name->clear();
}

// Stays 0 unless SetAddressMask() was called.
uint64_t SystemSnapshotMinidump::AddressMask() const {
  return address_mask_;
}

}  // namespace internal
}  // namespace wrenfold
