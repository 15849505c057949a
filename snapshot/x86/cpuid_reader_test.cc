// Copyright 2026 The Wrenfold Authors

#include "snapshot/x86/cpuid_reader.h"

#include <stdint.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "gtest/gtest.h"
#include "snapshot/x86/test_support/cpu_info.h"

namespace wrenfold {
namespace {

using internal::CpuidReader;

TEST(CpuidReader, RevisionFromSignature) {
  struct Case {
    uint32_t signature;
    uint32_t revision;
  };
  const Case kCases[] = {
      // Family 6: the extended model is the model's high nibble.
      {0x000506e3, 0x00065e03},
      // Family 15 with an extended family (a recent AMD processor): both the
      // extended family and the extended model count.
      {0x00a10f11, 0x00191101},
      {0x00a00f11, 0x00190101},
      // Family 15 without an extended family.
      {0x00000f29, 0x000f0209},
      // Family 5: the extended fields are not used.
      {0x000f0543, 0x00050403},
      // Family 6: the extended family is not used.
      {0x0f0306a1, 0x00063a01},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.signature);
    EXPECT_EQ(CpuidReader::RevisionFromSignature(c.signature), c.revision);
  }
}

// The first processor's entry of /proc/cpuinfo: the kernel's own reading of
// the same instruction.
struct CpuInfo {
  std::string vendor;
  unsigned int family = 0;
  unsigned int model = 0;
  unsigned int stepping = 0;
  std::set<std::string> flags;
};

bool ReadCpuInfo(CpuInfo* info) {
  std::map<std::string, std::string> entry;
  if (!test::ReadFirstCpuInfo(&entry)) {
    return false;
  }
  int fields = 0;
  for (const auto& [key, value] : entry) {
    if (key == "vendor_id") {
      info->vendor = value;
      ++fields;
    } else if (key == "cpu family") {
      fields += base::StringToUint(value, &info->family);
    } else if (key == "model") {
      fields += base::StringToUint(value, &info->model);
    } else if (key == "stepping") {
      fields += base::StringToUint(value, &info->stepping);
    } else if (key == "flags") {
      std::istringstream words(value);
      std::string word;
      while (words >> word) {
        info->flags.insert(word);
      }
      ++fields;
    }
  }
  return fields == 5;
}

TEST(CpuidReader, AgreesWithTheKernel) {
  CpuInfo info;
  ASSERT_TRUE(ReadCpuInfo(&info));
  CpuidReader cpuid;

  EXPECT_EQ(cpuid.Vendor(), info.vendor);
  EXPECT_EQ(cpuid.Revision(),
            info.family * 65536 + info.model * 256 + info.stepping);
  EXPECT_EQ(cpuid.Revision(),
            CpuidReader::RevisionFromSignature(cpuid.Signature()));

  // A flag the kernel lists was found set by cpuid. (The kernel may hide
  // bits that are set, so only this direction holds.)
  struct Bit {
    const char* flag;
    uint64_t (CpuidReader::*word)() const;
    int bit;
  };
  const Bit kBits[] = {
      {"fpu", &CpuidReader::Features, 0},
      {"fxsr", &CpuidReader::Features, 24},
      {"sse2", &CpuidReader::Features, 26},
      {"pni", &CpuidReader::Features, 32 + 0},
      {"sse4_2", &CpuidReader::Features, 32 + 20},
      {"nx", &CpuidReader::ExtendedFeatures, 20},
      {"lm", &CpuidReader::ExtendedFeatures, 29},
      {"lahf_lm", &CpuidReader::ExtendedFeatures, 32 + 0},
  };
  for (const Bit& b : kBits) {
    SCOPED_TRACE(b.flag);
    if (info.flags.count(b.flag)) {
      EXPECT_NE((cpuid.*b.word)() & (uint64_t{1} << b.bit), 0u);
    }
  }
  // Present on every x86-64 processor.
  EXPECT_NE(cpuid.Features() & (uint64_t{1} << 26), 0u);
  EXPECT_NE(cpuid.ExtendedFeatures() & (uint64_t{1} << 29), 0u);
  EXPECT_EQ(cpuid.NXEnabled(), (cpuid.ExtendedFeatures() >> 20 & 1) != 0);

  const struct {
    const char* flag;
    int bit;
  } kLeaf7Bits[] = {{"bmi1", 3}, {"avx2", 5}, {"smep", 7}, {"erms", 9}};
  for (const auto& b : kLeaf7Bits) {
    SCOPED_TRACE(b.flag);
    if (info.flags.count(b.flag)) {
      EXPECT_NE(cpuid.Leaf7Features() & (1u << b.bit), 0u);
    }
  }
}

}  // namespace
}  // namespace wrenfold
