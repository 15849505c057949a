// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_SYSTEM_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_SYSTEM_SNAPSHOT_H_

#include <stdint.h>

#include <string>

#include "snapshot/cpu_architecture.h"

namespace wrenfold {

// The system on which a snapshot process ran.
class SystemSnapshot {
 public:
  virtual ~SystemSnapshot() {}

  // The operating system family. The values are stored in the system's own
  // records.
  enum OperatingSystem {
    kOperatingSystemUnknown = 0,
    kOperatingSystemMacOSX = 1,
    kOperatingSystemWindows = 2,
    kOperatingSystemLinux = 3,
    kOperatingSystemAndroid = 4,
    kOperatingSystemFuchsia = 5,
    kOperatingSystemIOS = 6,
  };

  // Whether daylight saving time applied when the snapshot was taken.
  enum DaylightSavingTimeStatus {
    kDoesNotObserveDaylightSavingTime = 0,
    kObservingStandardTime = 1,
    kObservingDaylightSavingTime = 2,
  };

  virtual CPUArchitecture GetCPUArchitecture() const = 0;

  // The processor's revision (family, model and stepping on x86).
  virtual uint32_t CPURevision() const = 0;

  // The number of processors.
  virtual uint8_t CPUCount() const = 0;

  // The processor vendor's name.
  virtual std::string CPUVendor() const = 0;

  // The processor's current and maximum frequency in Hz, 0 when unknown.
  virtual void CPUFrequency(uint64_t* current_hz, uint64_t* max_hz) const = 0;

  // cpuid leaf 1 eax.
  virtual uint32_t CPUX86Signature() const = 0;

  // cpuid leaf 1 edx (low half) and ecx (high half).
  virtual uint64_t CPUX86Features() const = 0;

  // cpuid leaf 0x80000001 edx (low half) and ecx (high half).
  virtual uint64_t CPUX86ExtendedFeatures() const = 0;

  // cpuid leaf 7 ebx.
  virtual uint32_t CPUX86Leaf7Features() const = 0;

  // Whether the processor supports denormals-are-zero.
  virtual bool CPUX86SupportsDAZ() const = 0;

  virtual OperatingSystem GetOperatingSystem() const = 0;

  // Whether the operating system is a server edition.
  virtual bool OSServer() const = 0;

  // The operating system's version.
  virtual void OSVersion(int* major,
                         int* minor,
                         int* bugfix,
                         std::string* build) const = 0;

  // The operating system's full version text.
  virtual std::string OSVersionFull() const = 0;

  // A description of the machine.
  virtual std::string MachineDescription() const = 0;

  // Whether no-execute protection is on.
  virtual bool NXEnabled() const = 0;

  // The time zone when the snapshot was taken. Offsets are in seconds east
  // of UTC.
  virtual void TimeZone(DaylightSavingTimeStatus* dst_status,
                        int* standard_offset_seconds,
                        int* daylight_offset_seconds,
                        std::string* standard_name,
                        std::string* daylight_name) const = 0;

  // A mask of the address bits that pointers actually use, 0 when all do.
  virtual uint64_t AddressMask() const = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SYSTEM_SNAPSHOT_H_
