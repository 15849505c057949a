// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_misc_info_writer.h"

#include <iterator>
#include <limits>
#include <type_traits>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "minidump_writer/minidump_context_writer.h"
#include "minidump_writer/minidump_writer_util.h"
#include "snapshot/cpu_context.h"
#include "snapshot/process_snapshot.h"
#include "snapshot/system_snapshot.h"
#include "snapshot/thread_snapshot.h"
#include "util/file/file_writer.h"
#include "util/misc/product_version.h"

namespace wrenfold {

namespace {

// Seconds rounded to the nearest, saturated at 0xFFFFFFFF.
uint32_t TimevalToRoundedSeconds(const timeval& tv) {
  // A negative tv_sec also saturates to the maximum, not to zero, and each out-of-range value logs
  // a warning; for example, tv_sec of -1 yields 0xFFFFFFFF.
  if (tv.tv_sec < 0 || static_cast<uint64_t>(tv.tv_sec) >
                           std::numeric_limits<uint32_t>::max()) {
    LOG(WARNING) << "value " << tv.tv_sec << " out of range";
    return std::numeric_limits<uint32_t>::max();
  }
  uint32_t seconds = static_cast<uint32_t>(tv.tv_sec);
  // Half a second or more rounds up, so {3, 500000} gives 4 and {3, 499999} gives 3; the maximum
  // is left alone because incrementing it would wrap to zero.
  if (tv.tv_usec >= 500000 && seconds != std::numeric_limits<uint32_t>::max())
    ++seconds;
  return seconds;
}

// Joins the full OS version and the machine description with "; ", as in "Linux 6.1.0; x86_64";
// when one is empty the other is returned alone, and when both are empty the result is empty.
std::string BuildString(const SystemSnapshot* system_snapshot) {
  const std::string os = system_snapshot->OSVersionFull();
  const std::string machine = system_snapshot->MachineDescription();
  if (!os.empty() && !machine.empty())
    return base::StringPrintf("%s; %s", os.c_str(), machine.c_str());
  if (!os.empty())
    return os;
  return machine;
}

// Describes the first thread's extended processor state, when it has any.
void MaybeSetXStateData(const ProcessSnapshot* process_snapshot,
                        MinidumpMiscInfoWriter* writer) {
  // Only the first thread is examined; with no threads, a non-x86_64 context or zero enabled
  // features, no extended-state data is set and the stream keeps a smaller version.
  const std::vector<const ThreadSnapshot*> threads = process_snapshot->Threads();
  if (threads.empty())
    return;
  const CPUContext* context = threads[0]->Context();
  if (!context || context->architecture != kCPUArchitectureX86_64)
    return;
  const uint64_t enabled_features = context->x86_64->xstate.enabled_features;
  if (enabled_features == 0)
    return;

  // Value-initialized, so every Features entry other than the one filled below keeps a zero offset
  // and size.
  XSTATE_CONFIG_FEATURE_MSC_INFO xstate = {};
  xstate.SizeOfInfo = sizeof(xstate);
  // The size of the record the thread's context writer will produce.
  std::unique_ptr<MinidumpContextWriter> context_writer =
      MinidumpContextWriter::CreateFromSnapshot(context);
  // A separate context writer is frozen only to measure it; the tests expect this size to equal
  // the thread list's context record, 1376 bytes when CET user state is present.
  const size_t context_size = context_writer->FreezeAndGetSizeOfObject();
  xstate.ContextSize = static_cast<uint32_t>(context_size);
  // Bit 63 is always added on top of the thread's features; for features (1 << 11) | 0x7, the
  // stored mask is those bits plus 1 << 63.
  xstate.EnabledFeatures = enabled_features | (uint64_t{1} << 63);
  // Only the CET user component gets a Features entry; other enabled bits, such as the 0x7 in the
  // tests, appear in EnabledFeatures alone and their entries stay zero.
  if (enabled_features & kMinidumpXStateCetU) {
    // The CET user state's place in the format's XSAVE layout.
    xstate.Features[kMinidumpXStateCetUBit].Offset = kMinidumpXStateCetUOffset;
    xstate.Features[kMinidumpXStateCetUBit].Size =
        sizeof(MinidumpAMD64XSaveFormatCetU);
  }
  // This marks the writer as holding extended-state data, which forces the version 5 size without
  // touching Flags1.
  writer->SetXStateData(xstate);
}

}  // namespace

namespace internal {

// Fixed product, processor and system names around kProductVersion, laid out as
// "name.cpu,version,os".
std::string MinidumpMiscInfoDebugBuildString() {
  return base::StringPrintf("%s.%s,%s,%s", "wrenfold", "amd64", kProductVersion,
                            "linux");
}

}  // namespace internal

// misc_info_ is value-initialized, so Flags1 starts at zero and no optional part is counted until
// a setter adds its flag.
MinidumpMiscInfoWriter::MinidumpMiscInfoWriter()
    : misc_info_(), has_xstate_data_(false) {}

MinidumpMiscInfoWriter::~MinidumpMiscInfoWriter() {}

void MinidumpMiscInfoWriter::InitializeFromSnapshot(
    const ProcessSnapshot* process_snapshot) {
  DCHECK_EQ(state(), kStateMutable);
  // Must run on a fresh writer before any setter, since every setter ORs in a flag that would
  // otherwise already be present.
  DCHECK_EQ(misc_info_.Flags1, 0u);

  SetProcessID(internal::MinidumpWriterUtil::SaturatedUint32(
      process_snapshot->ProcessID()));

  const SystemSnapshot* system_snapshot = process_snapshot->System();

  // Without a system snapshot both frequencies stay zero, yet the power info is still set, so its
  // flag always appears.
  uint64_t current_hz = 0;
  uint64_t max_hz = 0;
  if (system_snapshot)
    system_snapshot->CPUFrequency(&current_hz, &max_hz);
  // Hertz become megahertz by truncating division, so 3600999999 Hz becomes 3600, not 3601. The
  // limit and both idle states are always written as zero.
  SetProcessorPowerInfo(
      internal::MinidumpWriterUtil::SaturatedUint32(max_hz / 1000000),
      internal::MinidumpWriterUtil::SaturatedUint32(current_hz / 1000000),
      0,
      0,
      0);

  timeval start_time;
  process_snapshot->ProcessStartTime(&start_time);
  timeval user_time;
  timeval system_time;
  process_snapshot->ProcessCPUTimes(&user_time, &system_time);
  // Only the whole seconds of the start time are kept, while the CPU times are rounded to the
  // nearest second.
  SetProcessTimes(start_time.tv_sec,
                  TimevalToRoundedSeconds(user_time),
                  TimevalToRoundedSeconds(system_time));

  // With no system snapshot, neither a time zone nor a build string is set, so Flags1 holds only
  // the process, times and power bits and the size stays at version 2 unless extended state is
  // found.
  if (system_snapshot) {
    SystemSnapshot::DaylightSavingTimeStatus dst_status;
    int standard_offset_seconds;
    int daylight_offset_seconds;
    std::string standard_name;
    std::string daylight_name;
    system_snapshot->TimeZone(&dst_status,
                              &standard_offset_seconds,
                              &daylight_offset_seconds,
                              &standard_name,
                              &daylight_name);
    // The format counts minutes west of UTC; the snapshot seconds east.
    const SYSTEMTIME zero_date = {};
    // dst_status goes straight into TimeZoneId, both transition dates are zero and StandardBias is
    // 0; DaylightBias is daylight time's extra offset in minutes west, so a standard offset of
    // 3600 and a daylight offset of 7200 give Bias -60 and DaylightBias -60.
    SetTimeZone(static_cast<uint32_t>(dst_status),
                -(standard_offset_seconds / 60),
                standard_name,
                zero_date,
                0,
                daylight_name,
                zero_date,
                (standard_offset_seconds - daylight_offset_seconds) / 60);

    // Set only when there is a system snapshot, and it raises the size to at least version 4.
    SetBuildString(BuildString(system_snapshot),
                   internal::MinidumpMiscInfoDebugBuildString());
  }

  // Runs last and sets no Flags1 bit, so the flags from the calls above are unaffected.
  MaybeSetXStateData(process_snapshot, this);
}

void MinidumpMiscInfoWriter::SetProcessID(uint32_t process_id) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.ProcessId = process_id;
  // Each setter ORs its own bit into Flags1; CalculateSizeOfObjectFromFlags later reads these bits
  // to pick the version, so no field that was set is cut off.
  misc_info_.Flags1 |= MINIDUMP_MISC1_PROCESS_ID;
}

void MinidumpMiscInfoWriter::SetProcessTimes(time_t process_create_time,
                                             uint32_t process_user_time,
                                             uint32_t process_kernel_time) {
  DCHECK_EQ(state(), kStateMutable);
  internal::MinidumpWriterUtil::AssignTimeT(&misc_info_.ProcessCreateTime,
                                            process_create_time);
  misc_info_.ProcessUserTime = process_user_time;
  misc_info_.ProcessKernelTime = process_kernel_time;
  misc_info_.Flags1 |= MINIDUMP_MISC1_PROCESS_TIMES;
}

void MinidumpMiscInfoWriter::SetProcessorPowerInfo(
    uint32_t processor_max_mhz,
    uint32_t processor_current_mhz,
    uint32_t processor_mhz_limit,
    uint32_t processor_max_idle_state,
    uint32_t processor_current_idle_state) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.ProcessorMaxMhz = processor_max_mhz;
  misc_info_.ProcessorCurrentMhz = processor_current_mhz;
  misc_info_.ProcessorMhzLimit = processor_mhz_limit;
  misc_info_.ProcessorMaxIdleState = processor_max_idle_state;
  misc_info_.ProcessorCurrentIdleState = processor_current_idle_state;
  misc_info_.Flags1 |= MINIDUMP_MISC1_PROCESSOR_POWER_INFO;
}

void MinidumpMiscInfoWriter::SetProcessIntegrityLevel(
    uint32_t process_integrity_level) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.ProcessIntegrityLevel = process_integrity_level;
  // Any of the four MISC3 flags selects at least the version 3 size.
  misc_info_.Flags1 |= MINIDUMP_MISC3_PROCESS_INTEGRITY;
}

void MinidumpMiscInfoWriter::SetProcessExecuteFlags(
    uint32_t process_execute_flags) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.ProcessExecuteFlags = process_execute_flags;
  misc_info_.Flags1 |= MINIDUMP_MISC3_PROCESS_EXECUTE_FLAGS;
}

void MinidumpMiscInfoWriter::SetProtectedProcess(uint32_t protected_process) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.ProtectedProcess = protected_process;
  misc_info_.Flags1 |= MINIDUMP_MISC3_PROTECTED_PROCESS;
}

void MinidumpMiscInfoWriter::SetTimeZone(uint32_t time_zone_id,
                                         int32_t bias,
                                         const std::string& standard_name,
                                         const SYSTEMTIME& standard_date,
                                         int32_t standard_bias,
                                         const std::string& daylight_name,
                                         const SYSTEMTIME& daylight_date,
                                         int32_t daylight_bias) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.TimeZoneId = time_zone_id;
  misc_info_.TimeZone.Bias = bias;
  // Names longer than the fixed UTF-16 array are truncated; the tests see 31 units kept and a
  // warning logged for a longer daylight name.
  internal::MinidumpWriterUtil::AssignUTF8ToUTF16(
      misc_info_.TimeZone.StandardName,
      std::size(misc_info_.TimeZone.StandardName),
      standard_name);
  misc_info_.TimeZone.StandardDate = standard_date;
  misc_info_.TimeZone.StandardBias = standard_bias;
  internal::MinidumpWriterUtil::AssignUTF8ToUTF16(
      misc_info_.TimeZone.DaylightName,
      std::size(misc_info_.TimeZone.DaylightName),
      daylight_name);
  misc_info_.TimeZone.DaylightDate = daylight_date;
  misc_info_.TimeZone.DaylightBias = daylight_bias;
  misc_info_.Flags1 |= MINIDUMP_MISC3_TIMEZONE;
}

void MinidumpMiscInfoWriter::SetBuildString(
    const std::string& build_string,
    const std::string& debug_build_string) {
  DCHECK_EQ(state(), kStateMutable);
  internal::MinidumpWriterUtil::AssignUTF8ToUTF16(
      misc_info_.BuildString, std::size(misc_info_.BuildString), build_string);
  internal::MinidumpWriterUtil::AssignUTF8ToUTF16(
      misc_info_.DbgBldStr, std::size(misc_info_.DbgBldStr), debug_build_string);
  misc_info_.Flags1 |= MINIDUMP_MISC4_BUILDSTRING;
}

void MinidumpMiscInfoWriter::SetXStateData(
    const XSTATE_CONFIG_FEATURE_MSC_INFO& xstate_data) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.XStateData = xstate_data;
  // No Flags1 bit records extended state; has_xstate_data_ alone carries it to the size
  // calculation and to HasXStateData.
  has_xstate_data_ = true;
}

void MinidumpMiscInfoWriter::SetProcessCookie(uint32_t process_cookie) {
  DCHECK_EQ(state(), kStateMutable);
  misc_info_.ProcessCookie = process_cookie;
  // The cookie flag selects the version 5 size.
  misc_info_.Flags1 |= MINIDUMP_MISC5_PROCESS_COOKIE;
}

MinidumpStreamType MinidumpMiscInfoWriter::StreamType() const {
  return kMinidumpStreamTypeMiscInfo;
}

bool MinidumpMiscInfoWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  // SizeOfInfo is filled only once the base freeze succeeds, after which no setter may run, so the
  // stored size cannot go stale; WriteObject relies on it.
  misc_info_.SizeOfInfo =
      static_cast<uint32_t>(CalculateSizeOfObjectFromFlags());
  return true;
}

// Same computation as SizeOfInfo, so the directory's size and the record's own size agree.
size_t MinidumpMiscInfoWriter::SizeOfObject() {
  return CalculateSizeOfObjectFromFlags();
}

bool MinidumpMiscInfoWriter::WriteObject(FileWriterInterface* file_writer) {
  // Writes only the leading SizeOfInfo bytes of the full-size struct, the prefix that forms the
  // chosen version.
  return file_writer->Write(&misc_info_, misc_info_.SizeOfInfo);
}

size_t MinidumpMiscInfoWriter::CalculateSizeOfObjectFromFlags() const {
  const uint32_t flags = misc_info_.Flags1;
  // Checks from the newest version down, so the highest version that any set field needs wins; a
  // build string alone gives version 4's 832 bytes even with no MISC3 flag, while process times
  // alone stay at the 24-byte base size.
  if (has_xstate_data_ || (flags & MINIDUMP_MISC5_PROCESS_COOKIE))
    return sizeof(MINIDUMP_MISC_INFO_5);
  if (flags & MINIDUMP_MISC4_BUILDSTRING)
    return sizeof(MINIDUMP_MISC_INFO_4);
  if (flags & (MINIDUMP_MISC3_PROCESS_INTEGRITY |
               MINIDUMP_MISC3_PROCESS_EXECUTE_FLAGS | MINIDUMP_MISC3_TIMEZONE |
               MINIDUMP_MISC3_PROTECTED_PROCESS)) {
    return sizeof(MINIDUMP_MISC_INFO_3);
  }
  if (flags & MINIDUMP_MISC1_PROCESSOR_POWER_INFO)
    return sizeof(MINIDUMP_MISC_INFO_2);
  return sizeof(MINIDUMP_MISC_INFO);
}

}  // namespace wrenfold
