// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_X86_TEST_SUPPORT_CPU_INFO_H_
#define WRENFOLD_SNAPSHOT_X86_TEST_SUPPORT_CPU_INFO_H_

#include <map>
#include <string>

namespace wrenfold {
namespace test {

// The "name : value" lines of the first processor's entry of /proc/cpuinfo
// (the kernel's own reading of cpuid), by name without trailing blanks. False
// when the file could not be read.
bool ReadFirstCpuInfo(std::map<std::string, std::string>* entry);

// The value of |name| in the first processor's entry; empty if absent.
std::string FirstCpuInfoValue(const std::string& name);

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_X86_TEST_SUPPORT_CPU_INFO_H_
