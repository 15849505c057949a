// Copyright 2026 The Wrenfold Authors

#include "snapshot/x86/cpuid_reader.h"

#include <cpuid.h>
#include <stddef.h>
#include <string.h>

namespace wrenfold {
namespace internal {

namespace {

// Leaf 1 edx bit 24: fxsave and fxrstor are available.
constexpr uint64_t kFeatureFXSR = uint64_t{1} << 24;

// Extended leaf 0x80000001 edx bit 20: execute disable.
constexpr uint64_t kExtendedFeatureNX = uint64_t{1} << 20;

// Where the fxsave image keeps mxcsr_mask, and its denormals-are-zero bit.
constexpr size_t kMxcsrMaskOffset = 28;
constexpr uint32_t kMxcsrMaskDAZ = 1u << 6;

}  // namespace

CpuidReader::CpuidReader()
    : features_(0),
      extended_features_(0),
      vendor_(),
      max_leaf_(0),
      signature_(0) {
  uint32_t cpuinfo[4];
  Cpuid(cpuinfo, 0);
  max_leaf_ = cpuinfo[0];
  // The vendor's twelve bytes come in ebx, edx, ecx.
  char vendor[12];
  memcpy(&vendor[0], &cpuinfo[1], 4);
  memcpy(&vendor[4], &cpuinfo[3], 4);
  memcpy(&vendor[8], &cpuinfo[2], 4);
  vendor_.assign(vendor, sizeof(vendor));

  Cpuid(cpuinfo, 1);
  signature_ = cpuinfo[0];
  features_ = (static_cast<uint64_t>(cpuinfo[2]) << 32) | cpuinfo[3];

  Cpuid(cpuinfo, 0x80000001);
  extended_features_ = (static_cast<uint64_t>(cpuinfo[2]) << 32) | cpuinfo[3];
}

CpuidReader::~CpuidReader() = default;

uint32_t CpuidReader::Leaf7Features() const {
  if (max_leaf_ < 7) {
    return 0;
  }
  uint32_t cpuinfo[4];
  Cpuid(cpuinfo, 7);
  return cpuinfo[1];
}

bool CpuidReader::NXEnabled() const {
  return (extended_features_ & kExtendedFeatureNX) != 0;
}

bool CpuidReader::SupportsDAZ() const {
  if ((features_ & kFeatureFXSR) == 0) {
    return false;
  }
  // fxsave needs a 16-byte aligned 512-byte area. Processors that predate
  // the mask store 0 there, which correctly reads as no support.
  alignas(16) uint8_t fxsave[512] = {};
  asm volatile("fxsave %0" : "=m"(fxsave));
  uint32_t mxcsr_mask;
  memcpy(&mxcsr_mask, &fxsave[kMxcsrMaskOffset], sizeof(mxcsr_mask));
  return (mxcsr_mask & kMxcsrMaskDAZ) != 0;
}

// static
uint32_t CpuidReader::RevisionFromSignature(uint32_t signature) {
  const uint32_t family_field = (signature >> 8) & 0xf;
  uint32_t family = family_field;
  uint32_t model = (signature >> 4) & 0xf;
  const uint32_t stepping = signature & 0xf;
  if (family_field == 15) {
    family += (signature >> 20) & 0xff;
  }
  // Tested on the family field itself, not on the sum above: a family 15
  // processor with an extended family still has an extended model.
  if (family_field == 6 || family_field == 15) {
    model |= ((signature >> 16) & 0xf) << 4;
  }
  return family * 65536 + model * 256 + stepping;
}

// static
void CpuidReader::Cpuid(uint32_t cpuinfo[4], uint32_t leaf) {
  __cpuid_count(leaf, 0, cpuinfo[0], cpuinfo[1], cpuinfo[2], cpuinfo[3]);
}

}  // namespace internal
}  // namespace wrenfold
