// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_system_info_writer.h"

#include <string.h>

#include "base/logging.h"
#include "snapshot/system_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

namespace {

// Returns whether bit number |bit| of |bits| is set. Every caller here passes a bit below 64,
// because a shift of 64 or more is undefined.
bool Bit(uint64_t bits, int bit) {
  return (bits >> bit) & 1;
}

}  // namespace

// Builds the first ProcessorFeatures word by moving bits of the snapshot's three feature values to
// the format's bit numbers. The constants below are positions in the result, and the literals in
// the set_if calls are positions in the snapshot values. Example: a features value with only bits
// 4 and 23 set yields result bits 2, 3 and 8, which is 0x10C.
uint64_t AMD64FeaturesFromSystemSnapshot(const SystemSnapshot* system_snapshot) {
  // Bit numbers of the format's processor-feature set.
  constexpr int kCompareExchangeDouble = 2;
  constexpr int kMMX = 3;
  constexpr int kXMMI = 6;
  constexpr int k3DNow = 7;
  constexpr int kRDTSC = 8;
  constexpr int kPAE = 9;
  constexpr int kXMMI64 = 10;
  constexpr int kSSEDAZ = 11;
  constexpr int kNX = 12;
  constexpr int kSSE3 = 13;
  constexpr int kCompareExchange128 = 14;
  constexpr int kXSAVE = 17;
  constexpr int kRDWRFSGSBASE = 22;
  constexpr int kRDRAND = 28;
  constexpr int kRDTSCP = 32;

  const uint64_t features = system_snapshot->CPUX86Features();
  const uint64_t extended = system_snapshot->CPUX86ExtendedFeatures();
  const uint32_t leaf_7 = system_snapshot->CPUX86Leaf7Features();

  // The compare-exchange-double bit is set whatever the snapshot reports.
  uint64_t result = uint64_t{1} << kCompareExchangeDouble;
  // set_if ORs one result bit in when its condition holds and otherwise leaves result unchanged,
  // so no bit is ever cleared.
  auto set_if = [&result](bool condition, int bit) {
    if (condition)
      result |= uint64_t{1} << bit;
  };
  set_if(Bit(features, 23), kMMX);
  set_if(Bit(features, 25), kXMMI);
  set_if(Bit(extended, 31), k3DNow);
  set_if(Bit(features, 4), kRDTSC);
  set_if(Bit(features, 6), kPAE);
  set_if(Bit(features, 26), kXMMI64);
  // DAZ and NX come from their own snapshot queries rather than from a feature value.
  set_if(system_snapshot->CPUX86SupportsDAZ(), kSSEDAZ);
  set_if(system_snapshot->NXEnabled(), kNX);
  set_if(Bit(features, 32), kSSE3);
  set_if(Bit(features, 45), kCompareExchange128);
  set_if(Bit(features, 58), kXSAVE);
  // This bit is read from bit 0 of the 32-bit leaf 7 value.
  set_if(Bit(leaf_7, 0), kRDWRFSGSBASE);
  set_if(Bit(features, 62), kRDRAND);
  // kRDTSCP is 32, so the shift done on a uint64_t lands in the upper half of the result.
  set_if(Bit(extended, 27), kRDTSCP);
  return result;
}

// Value-initialization zeroes the whole record, and then the architecture is set to unknown.
// csd_version_ stays null until SetCSDVersion or InitializeFromSnapshot creates it.
MinidumpSystemInfoWriter::MinidumpSystemInfoWriter()
    : system_info_(), csd_version_() {
  system_info_.ProcessorArchitecture = kMinidumpCPUArchitectureUnknown;
}

MinidumpSystemInfoWriter::~MinidumpSystemInfoWriter() {}

// Fills the record from the snapshot in one pass. Call it once, on a mutable writer that has no
// CSD version yet, because it ends by creating one.
void MinidumpSystemInfoWriter::InitializeFromSnapshot(
    const SystemSnapshot* system_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(!csd_version_);

  MinidumpCPUArchitecture cpu_architecture;
  // Each listed snapshot architecture maps to one format value. Any other value hits NOTREACHED()
  // and falls back to unknown.
  switch (system_snapshot->GetCPUArchitecture()) {
    case kCPUArchitectureX86:
      cpu_architecture = kMinidumpCPUArchitectureX86;
      break;
    case kCPUArchitectureX86_64:
      cpu_architecture = kMinidumpCPUArchitectureAMD64;
      break;
    case kCPUArchitectureARM:
      cpu_architecture = kMinidumpCPUArchitectureARM;
      break;
    case kCPUArchitectureARM64:
      cpu_architecture = kMinidumpCPUArchitectureARM64;
      break;
    case kCPUArchitectureRISCV64:
      cpu_architecture = kMinidumpCPUArchitectureRISCV64Quarlock;
      break;
    default:
      NOTREACHED();
      cpu_architecture = kMinidumpCPUArchitectureUnknown;
      break;
  }
  SetCPUArchitecture(cpu_architecture);

  // The level is the upper 16 bits and the revision the lower 16: 0x00060F02 gives level 0x0006
  // and revision 0x0F02.
  const uint32_t cpu_revision = system_snapshot->CPURevision();
  SetCPULevelAndRevision(static_cast<uint16_t>(cpu_revision >> 16),
                         static_cast<uint16_t>(cpu_revision & 0xffff));
  SetCPUCount(system_snapshot->CPUCount());

  // Only x86 fills the X86CpuInfo fields and only AMD64 fills the OtherCpuInfo words. Other
  // architectures leave those fields as they were, which is zero after construction.
  if (cpu_architecture == kMinidumpCPUArchitectureX86) {
    const std::string cpu_vendor = system_snapshot->CPUVendor();
    SetCPUX86VendorString(cpu_vendor);
    SetCPUX86VersionAndFeatures(
        system_snapshot->CPUX86Signature(),
        static_cast<uint32_t>(system_snapshot->CPUX86Features()));
    // The extended features are stored only for these two vendor strings. Any other vendor leaves
    // that field untouched.
    if (cpu_vendor == "AuthenticAMD" || cpu_vendor == "HygonGenuine") {
      SetCPUX86AMDExtendedFeatures(
          static_cast<uint32_t>(system_snapshot->CPUX86ExtendedFeatures()));
    }
  } else if (cpu_architecture == kMinidumpCPUArchitectureAMD64) {
    // The second ProcessorFeatures word is written as zero.
    SetCPUOtherFeatures(AMD64FeaturesFromSystemSnapshot(system_snapshot), 0);
  }

  MinidumpOS operating_system;
  // Each listed operating system maps one to one. An unlisted value hits NOTREACHED() and falls
  // back to zero.
  switch (system_snapshot->GetOperatingSystem()) {
    case SystemSnapshot::kOperatingSystemMacOSX:
      operating_system = kMinidumpOSMacOSX;
      break;
    case SystemSnapshot::kOperatingSystemWindows:
      operating_system = kMinidumpOSWin32NT;
      break;
    case SystemSnapshot::kOperatingSystemLinux:
      operating_system = kMinidumpOSLinux;
      break;
    case SystemSnapshot::kOperatingSystemAndroid:
      operating_system = kMinidumpOSAndroid;
      break;
    case SystemSnapshot::kOperatingSystemFuchsia:
      operating_system = kMinidumpOSFuchsia;
      break;
    case SystemSnapshot::kOperatingSystemIOS:
      operating_system = kMinidumpOSIOS;
      break;
    default:
      NOTREACHED();
      operating_system = static_cast<MinidumpOS>(0);
      break;
  }
  SetOS(operating_system);

  // Any snapshot that does not report a server is recorded as a workstation.
  SetOSType(system_snapshot->OSServer() ? kMinidumpOSTypeServer
                                        : kMinidumpOSTypeWorkstation);

  int major;
  int minor;
  int bugfix;
  std::string build;
  // The casts turn a negative component into a large unsigned value. The bugfix number goes into
  // BuildNumber, and the build string becomes the CSD version.
  system_snapshot->OSVersion(&major, &minor, &bugfix, &build);
  SetOSVersion(static_cast<uint32_t>(major),
               static_cast<uint32_t>(minor),
               static_cast<uint32_t>(bugfix));
  SetCSDVersion(build);
}

// The string writer is created on first use and reused afterwards, so a second call replaces the
// text rather than adding another child.
void MinidumpSystemInfoWriter::SetCSDVersion(const std::string& csd_version) {
  DCHECK_EQ(state(), kStateMutable);
  if (!csd_version_)
    csd_version_ = std::make_unique<internal::MinidumpUTF16StringWriter>();
  csd_version_->SetUTF8(csd_version);
}

void MinidumpSystemInfoWriter::SetCPUX86VendorString(const std::string& vendor) {
  DCHECK_EQ(state(), kStateMutable);
  // A vendor string of any other length aborts through CHECK.
  CHECK(vendor.size() == sizeof(system_info_.Cpu.X86CpuInfo.VendorId));
  uint32_t registers[3];
  // The 12 bytes are copied in host byte order into three words: bytes 0–3 go to ebx, 4–7 to edx
  // and 8–11 to ecx. For example, "AuthenticAMD" splits into "Auth", "enti" and "cAMD".
  memcpy(registers, vendor.data(), sizeof(registers));
  SetCPUX86Vendor(registers[0], registers[1], registers[2]);
}

void MinidumpSystemInfoWriter::SetCPUX86Vendor(uint32_t ebx,
                                               uint32_t edx,
                                               uint32_t ecx) {
  DCHECK_EQ(state(), kStateMutable);
  system_info_.Cpu.X86CpuInfo.VendorId[0] = ebx;
  system_info_.Cpu.X86CpuInfo.VendorId[1] = edx;
  system_info_.Cpu.X86CpuInfo.VendorId[2] = ecx;
}

// Both values are stored as given. InitializeFromSnapshot passes only the low 32 bits of the
// snapshot's 64-bit features.
void MinidumpSystemInfoWriter::SetCPUX86VersionAndFeatures(uint32_t version,
                                                           uint32_t features) {
  DCHECK_EQ(state(), kStateMutable);
  system_info_.Cpu.X86CpuInfo.VersionInformation = version;
  system_info_.Cpu.X86CpuInfo.FeatureInformation = features;
}

void MinidumpSystemInfoWriter::SetCPUX86AMDExtendedFeatures(
    uint32_t extended_features) {
  DCHECK_EQ(state(), kStateMutable);
  system_info_.Cpu.X86CpuInfo.AMDExtendedCpuFeatures = extended_features;
}

// Both words are replaced. InitializeFromSnapshot gives only the first one a computed value.
void MinidumpSystemInfoWriter::SetCPUOtherFeatures(uint64_t features_0,
                                                   uint64_t features_1) {
  DCHECK_EQ(state(), kStateMutable);
  system_info_.Cpu.OtherCpuInfo.ProcessorFeatures[0] = features_0;
  system_info_.Cpu.OtherCpuInfo.ProcessorFeatures[1] = features_1;
}

MinidumpStreamType MinidumpSystemInfoWriter::StreamType() const {
  return kMinidumpStreamTypeSystemInfo;
}

// A CSD version must exist before freezing, so a writer that got neither InitializeFromSnapshot
// nor SetCSDVersion aborts here. After the base Freeze succeeds, the string's RVA is registered so
// that layout fills CSDVersionRva.
bool MinidumpSystemInfoWriter::Freeze() {
  CHECK(csd_version_);
  if (!MinidumpStreamWriter::Freeze())
    return false;
  csd_version_->RegisterRVA(&system_info_.CSDVersionRva);
  return true;
}

// Only the fixed record is counted; the CSD string is a child and is sized and written on its own.
size_t MinidumpSystemInfoWriter::SizeOfObject() {
  return sizeof(system_info_);
}

std::vector<internal::MinidumpWritable*> MinidumpSystemInfoWriter::Children() {
  return {csd_version_.get()};
}

// Writes the record bytes as they stand, with CSDVersionRva already filled in by layout.
bool MinidumpSystemInfoWriter::WriteObject(FileWriterInterface* file_writer) {
  return file_writer->Write(&system_info_, sizeof(system_info_));
}

}  // namespace wrenfold
