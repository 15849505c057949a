// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/system_snapshot_linux.h"

#include <errno.h>
#include <stdint.h>
#include <sys/utsname.h>

#include <limits>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/posix/timezone.h"
#include "util/file/file_io.h"
#include "util/string/split_string.h"

namespace wrenfold {
namespace internal {

namespace {

// The most processors a minidump's system record can count.
constexpr uint64_t kMaxCPUCount = std::numeric_limits<uint8_t>::max();

// Holds the kernel's list of online processors, one line of comma-separated numbers and ranges
// such as "0-3,8-11", which ReadCPUsOnline() hands to ParseCPUsOnline().
constexpr char kCPUsOnlinePath[] = "/sys/devices/system/cpu/online";

// Appends |text| to |string|, after a space if |string| is not empty.
void AppendSpaced(std::string* string, const std::string& text) {
  // Only an empty string gets no separator. An empty |text| on a non-empty string still adds the
  // space: "old" plus "" gives "old ".
  if (!string->empty()) {
    string->push_back(' ');
  }
  string->append(text);
}

// Drops the newline that ends a /sys value. False if there is none.
bool RemoveTrailingNewline(std::string* text) {
  // Empty text fails here as well, so an empty /sys file is reported as a format error rather than
  // as an empty list.
  if (text->empty() || text->back() != '\n') {
    return false;
  }
  text->pop_back();
  return true;
}

}  // namespace

// -1 marks a kernel version number that was never parsed, and a zero processor count marks an
// unknown count; both stay that way when their source fails.
SystemSnapshotLinux::SystemSnapshotLinux()
    : os_version_full_(),
      os_version_build_(),
      process_reader_(nullptr),
      snapshot_time_(nullptr),
      cpuid_(),
      os_version_major_(-1),
      os_version_minor_(-1),
      os_version_bugfix_(-1),
      target_cpu_(0),
      cpu_count_(0),
      initialized_(false) {}

SystemSnapshotLinux::~SystemSnapshotLinux() = default;

void SystemSnapshotLinux::Initialize(ProcessReaderLinux* process_reader,
                                     const timeval* snapshot_time) {
  // Initialize() may run only once, since the version strings are appended to rather than
  // replaced.
  DCHECK(!initialized_);
  process_reader_ = process_reader;
  snapshot_time_ = snapshot_time;

  utsname uts;
  // When this fails, os_version_full_ and os_version_build_ stay empty and the three numbers stay
  // -1, but the processor list is still read below.
  if (uname(&uts) != 0) {
    // The version fields keep their initial values: uts holds nothing.
    PLOG(WARNING) << "uname";
  } else {
    // os_version_full_ is still empty, so this sets it to "sysname release version machine" with
    // no leading space.
    AppendSpaced(&os_version_full_,
                 base::StringPrintf("%s %s %s %s", uts.sysname, uts.release,
                                    uts.version, uts.machine));
    // This runs first so the release's own build text (for "5.15.0-91-generic", the "-91-generic")
    // leads |os_version_build_|, and the kernel version text and machine follow it. When the
    // release has no such text, the build starts with the version text.
    ParseKernelRelease(uts.release, &os_version_major_, &os_version_minor_,
                       &os_version_bugfix_, &os_version_build_);
    AppendSpaced(&os_version_build_,
                 std::string(uts.version) + " " + uts.machine);
  }

  ReadCPUsOnline();
  initialized_ = true;
}

// static
bool SystemSnapshotLinux::ParseCPUsOnline(const std::string& text,
                                          uint32_t* target_cpu,
                                          uint8_t* cpu_count) {
  std::string list = text;
  if (!RemoveTrailingNewline(&list)) {
    LOG(ERROR) << "format error";
    return false;
  }

  // An empty list (the text "\n") yields no pieces and ends here. An empty piece, as in "0,,2",
  // fails the number conversion below instead.
  const std::vector<std::string> pieces = SplitString(list, ',');
  if (pieces.empty()) {
    LOG(ERROR) << "no cpus online";
    return false;
  }

  // At most one piece per two bytes of a /sys file, each adding below 2^32:
  // the sum cannot overflow 64 bits.
  uint64_t count = 0;
  // Taken from the first piece as written, not the lowest number: "5,1-2" gives processor 5.
  uint32_t first_cpu = 0;
  for (size_t index = 0; index < pieces.size(); ++index) {
    const std::string& piece = pieces[index];
    std::string left;
    std::string right;
    unsigned int first;
    if (SplitStringFirst(piece, '-', &left, &right)) {
      unsigned int last;
      // A range must rise strictly, so "3-3" and "4-1" are rejected; a lone processor has to be
      // written without a dash.
      if (!base::StringToUint(left, &first) ||
          !base::StringToUint(right, &last) || first >= last) {
        LOG(ERROR) << "format error: " << piece;
        return false;
      }
      // Widening before the subtraction keeps "0-4294967295" at 2^32 instead of wrapping to 0. For
      // example, "8-11" adds 11 - 8 + 1 = 4.
      count += uint64_t{last} - first + 1;
    } else {
      if (!base::StringToUint(piece, &first)) {
        LOG(ERROR) << "format error";
        return false;
      }
      count += 1;
    }
    if (index == 0) {
      first_cpu = first;
    }
  }

  // "0-299" counts 300 and is cut to 255 with this warning, while "0-254" counts exactly 255 and
  // passes silently.
  if (count > kMaxCPUCount) {
    LOG(WARNING) << "value " << count << " out of range";
    count = kMaxCPUCount;
  }
  *target_cpu = first_cpu;
  *cpu_count = static_cast<uint8_t>(count);
  return true;
}

// static
void SystemSnapshotLinux::ParseKernelRelease(const std::string& release,
                                             int* major,
                                             int* minor,
                                             int* bugfix,
                                             std::string* build) {
  // Fewer than three parts, as in "6.1", changes none of the outputs.
  const std::vector<std::string> parts = SplitString(release, '.');
  if (parts.size() < 3) {
    LOG(WARNING) << "format error";
    return;
  }
  // The conversions leave a best-effort value behind on failure, so each
  // number is stored only once it converted.
  int value;
  // Each number is committed before the next is tried, so a failure keeps the earlier ones:
  // "6.y.2" sets only |major| to 6.
  if (!base::StringToInt(parts[0], &value)) {
    LOG(WARNING) << "no kernel version";
    return;
  }
  *major = value;
  if (!base::StringToInt(parts[1], &value)) {
    LOG(WARNING) << "no major revision";
    return;
  }
  *minor = value;

  // The third part is digits followed by the distribution's build text,
  // e.g. "0-91-generic". Parts beyond it are ignored.
  const std::string& third = parts[2];
  // This counts the leading digits of the third part: "0-91-generic" has 1. "rc2" has 0, which
  // leaves an empty string that fails to convert. "99999999999" also fails, because it overflows
  // int.
  size_t digits = 0;
  while (digits < third.size() && third[digits] >= '0' &&
         third[digits] <= '9') {
    ++digits;
  }
  if (!base::StringToInt(std::string_view(third).substr(0, digits), &value)) {
    LOG(WARNING) << "no minor revision";
    return;
  }
  *bugfix = value;
  // When the third part is all digits, the appended rest is empty. A non-empty |build| then only
  // gains a trailing space.
  AppendSpaced(build, third.substr(digits));
}

// static
bool SystemSnapshotLinux::ReadCPUFrequencyFile(const base::FilePath& path,
                                               uint64_t* hz) {
  // Machines without frequency scaling (most virtual machines) have no such
  // files; saying so on every capture would only be noise.
  ScopedFileHandle file(OpenFileForRead(path));
  if (!file.is_valid()) {
    // A missing file (ENOENT) returns false silently; any other open error, such as ENOTDIR, is
    // logged with errno.
    PLOG_IF(ERROR, errno != ENOENT) << "open " << path.value();
    return false;
  }
  std::string contents;
  if (!LoggingReadToEOF(file.get(), &contents)) {
    return false;
  }
  uint64_t khz;
  // The number must be followed by exactly one newline, so "2400000" and "2400000 \n" both fail.
  // The bound is 18446744073709551 kHz, the largest value whose product with 1000 fits in 64 bits.
  if (!RemoveTrailingNewline(&contents) ||
      !base::StringToUint64(contents, &khz) ||
      khz > std::numeric_limits<uint64_t>::max() / 1000) {
    LOG(ERROR) << "format error";
    return false;
  }
  *hz = khz * 1000;
  return true;
}

void SystemSnapshotLinux::ReadCPUsOnline() {
  std::string contents;
  if (!LoggingReadEntireFile(base::FilePath(kCPUsOnlinePath), &contents) ||
      !ParseCPUsOnline(contents, &target_cpu_, &cpu_count_)) {
    // A read or parse failure reports processor 0 and a count of 0, the value that stands for an
    // unknown count.
    target_cpu_ = 0;
    cpu_count_ = 0;
  }
}

CPUArchitecture SystemSnapshotLinux::GetCPUArchitecture() const {
  DCHECK(initialized_);
  // The bitness of the traced process decides the answer, not the machine's. A 32-bit client on a
  // 64-bit kernel reports x86, and |process_reader_| must be non-null here.
  return process_reader_->Is64Bit() ? kCPUArchitectureX86_64
                                    : kCPUArchitectureX86;
}

uint32_t SystemSnapshotLinux::CPURevision() const {
  // |cpuid_| queries the processor this code runs on and needs no Initialize(), so these accessors
  // skip the initialization check.
  return cpuid_.Revision();
}

uint8_t SystemSnapshotLinux::CPUCount() const {
  DCHECK(initialized_);
  return cpu_count_;
}

std::string SystemSnapshotLinux::CPUVendor() const {
  return cpuid_.Vendor();
}

void SystemSnapshotLinux::CPUFrequency(uint64_t* current_hz,
                                       uint64_t* max_hz) const {
  DCHECK(initialized_);
  *current_hz = 0;
  *max_hz = 0;
  // Both outputs are zeroed first and read independently, so a machine with only one of the two
  // files still reports that one. Both files belong to the first online processor found at
  // Initialize().
  ReadCPUFrequencyFile(
      base::FilePath(base::StringPrintf(
          "/sys/devices/system/cpu/cpu%u/cpufreq/scaling_cur_freq",
          target_cpu_)),
      current_hz);
  ReadCPUFrequencyFile(
      base::FilePath(base::StringPrintf(
          "/sys/devices/system/cpu/cpu%u/cpufreq/scaling_max_freq",
          target_cpu_)),
      max_hz);
}

uint32_t SystemSnapshotLinux::CPUX86Signature() const {
  return cpuid_.Signature();
}

uint64_t SystemSnapshotLinux::CPUX86Features() const {
  return cpuid_.Features();
}

uint64_t SystemSnapshotLinux::CPUX86ExtendedFeatures() const {
  return cpuid_.ExtendedFeatures();
}

uint32_t SystemSnapshotLinux::CPUX86Leaf7Features() const {
  return cpuid_.Leaf7Features();
}

bool SystemSnapshotLinux::CPUX86SupportsDAZ() const {
  return cpuid_.SupportsDAZ();
}

SystemSnapshot::OperatingSystem SystemSnapshotLinux::GetOperatingSystem()
    const {
  return kOperatingSystemLinux;
}

bool SystemSnapshotLinux::OSServer() const {
  return false;
}

void SystemSnapshotLinux::OSVersion(int* major,
                                    int* minor,
                                    int* bugfix,
                                    std::string* build) const {
  DCHECK(initialized_);
  *major = os_version_major_;
  *minor = os_version_minor_;
  *bugfix = os_version_bugfix_;
  *build = os_version_build_;
}

std::string SystemSnapshotLinux::OSVersionFull() const {
  DCHECK(initialized_);
  return os_version_full_;
}

std::string SystemSnapshotLinux::MachineDescription() const {
  return std::string();
}

bool SystemSnapshotLinux::NXEnabled() const {
  return cpuid_.NXEnabled();
}

void SystemSnapshotLinux::TimeZone(DaylightSavingTimeStatus* dst_status,
                                   int* standard_offset_seconds,
                                   int* daylight_offset_seconds,
                                   std::string* standard_name,
                                   std::string* daylight_name) const {
  DCHECK(initialized_);
  // The zone is computed anew on each call from the stored time, so the timeval passed to
  // Initialize() must still be alive.
  internal::TimeZone(*snapshot_time_, dst_status, standard_offset_seconds,
                     daylight_offset_seconds, standard_name, daylight_name);
}

uint64_t SystemSnapshotLinux::AddressMask() const {
  return 0;
}

}  // namespace internal
}  // namespace wrenfold
