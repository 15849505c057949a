// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MISC_INFO_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MISC_INFO_WRITER_H_

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include <string>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"

namespace wrenfold {

class ProcessSnapshot;

namespace internal {

// "wrenfold.amd64,0.8.0,linux": the product, processor, version and system
// that wrote the file.
std::string MinidumpMiscInfoDebugBuildString();

}  // namespace internal

// The misc info stream. The version written (and so its size) is the
// smallest that holds every field that was set.
class MinidumpMiscInfoWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpMiscInfoWriter();
  MinidumpMiscInfoWriter(const MinidumpMiscInfoWriter&) = delete;
  MinidumpMiscInfoWriter& operator=(const MinidumpMiscInfoWriter&) = delete;
  ~MinidumpMiscInfoWriter() override;

  void InitializeFromSnapshot(const ProcessSnapshot* process_snapshot);

  // Whether extended processor state was described (the header then says
  // so too).
  bool HasXStateData() const { return has_xstate_data_; }

  void SetProcessID(uint32_t process_id);
  void SetProcessTimes(time_t process_create_time,
                       uint32_t process_user_time,
                       uint32_t process_kernel_time);
  void SetProcessorPowerInfo(uint32_t processor_max_mhz,
                             uint32_t processor_current_mhz,
                             uint32_t processor_mhz_limit,
                             uint32_t processor_max_idle_state,
                             uint32_t processor_current_idle_state);
  void SetProcessIntegrityLevel(uint32_t process_integrity_level);
  void SetProcessExecuteFlags(uint32_t process_execute_flags);
  void SetProtectedProcess(uint32_t protected_process);
  void SetTimeZone(uint32_t time_zone_id,
                   int32_t bias,
                   const std::string& standard_name,
                   const SYSTEMTIME& standard_date,
                   int32_t standard_bias,
                   const std::string& daylight_name,
                   const SYSTEMTIME& daylight_date,
                   int32_t daylight_bias);
  void SetBuildString(const std::string& build_string,
                      const std::string& debug_build_string);
  void SetXStateData(const XSTATE_CONFIG_FEATURE_MSC_INFO& xstate_data);
  void SetProcessCookie(uint32_t process_cookie);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  size_t CalculateSizeOfObjectFromFlags() const;

  MINIDUMP_MISC_INFO_N misc_info_;
  bool has_xstate_data_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MISC_INFO_WRITER_H_
