// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_SYSTEM_INFO_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_SYSTEM_INFO_WRITER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_string_writer.h"

namespace wrenfold {

class SystemSnapshot;

// The processor-feature bits of the x86-64 system info record.
uint64_t AMD64FeaturesFromSystemSnapshot(const SystemSnapshot* system_snapshot);

// The system info stream: processor and operating system.
class MinidumpSystemInfoWriter final : public internal::MinidumpStreamWriter {
 public:
  // Starts with a zeroed record, an unknown architecture and no CSD version.
  MinidumpSystemInfoWriter();
  MinidumpSystemInfoWriter(const MinidumpSystemInfoWriter&) = delete;
  MinidumpSystemInfoWriter& operator=(const MinidumpSystemInfoWriter&) = delete;
  ~MinidumpSystemInfoWriter() override;

  // Sets the record and the CSD version from |system_snapshot|. Call it at most once, and before
  // SetCSDVersion.
  void InitializeFromSnapshot(const SystemSnapshot* system_snapshot);

  // These inline setters store their value directly in the record.
  void SetCPUArchitecture(MinidumpCPUArchitecture architecture) {
    system_info_.ProcessorArchitecture = architecture;
  }
  void SetCPULevelAndRevision(uint16_t level, uint16_t revision) {
    system_info_.ProcessorLevel = level;
    system_info_.ProcessorRevision = revision;
  }
  // A wider count passed here is converted to uint8_t, which keeps its value modulo 256.
  void SetCPUCount(uint8_t cpu_count) {
    system_info_.NumberOfProcessors = cpu_count;
  }
  void SetOS(MinidumpOS os) { system_info_.PlatformId = os; }
  void SetOSType(MinidumpOSType os_type) { system_info_.ProductType = os_type; }
  // The third value lands in BuildNumber.
  void SetOSVersion(uint32_t major, uint32_t minor, uint32_t build) {
    system_info_.MajorVersion = major;
    system_info_.MinorVersion = minor;
    system_info_.BuildNumber = build;
  }
  // Required before Freeze; a second call replaces the text.
  void SetCSDVersion(const std::string& csd_version);

  // |vendor| must be 12 bytes.
  void SetCPUX86VendorString(const std::string& vendor);
  // Each register fills one of the three VendorId words, in the order ebx, edx, ecx.
  void SetCPUX86Vendor(uint32_t ebx, uint32_t edx, uint32_t ecx);
  void SetCPUX86VersionAndFeatures(uint32_t version, uint32_t features);
  void SetCPUX86AMDExtendedFeatures(uint32_t extended_features);
  // Fills the two feature words used by the non-x86 path.
  void SetCPUOtherFeatures(uint64_t features_0, uint64_t features_1);

  // Returns kMinidumpStreamTypeSystemInfo.
  MinidumpStreamType StreamType() const override;

 protected:
  // Aborts if no CSD version was set.
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // The fixed record written as this stream's object; layout fills its CSDVersionRva.
  MINIDUMP_SYSTEM_INFO system_info_;
  // The owned UTF-16 string and the stream's only child.
  std::unique_ptr<internal::MinidumpUTF16StringWriter> csd_version_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_SYSTEM_INFO_WRITER_H_
