// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_X86_CPUID_READER_H_
#define WRENFOLD_SNAPSHOT_X86_CPUID_READER_H_

#include <stdint.h>

#include <string>

namespace wrenfold {
namespace internal {

// Identifies the processor the handler runs on with the cpuid instruction.
// A crashed client ran on the same machine, so this describes its processor
// too. The values are read once, at construction.
class CpuidReader {
 public:
  CpuidReader();
  CpuidReader(const CpuidReader&) = delete;
  CpuidReader& operator=(const CpuidReader&) = delete;
  ~CpuidReader();

  // family × 65536 + model × 256 + stepping, from the signature.
  uint32_t Revision() const { return RevisionFromSignature(signature_); }

  // The 12-character vendor string ("GenuineIntel", "AuthenticAMD", ...).
  std::string Vendor() const { return vendor_; }

  // Leaf 1 eax.
  uint32_t Signature() const { return signature_; }

  // Leaf 1: ecx in the high half, edx in the low half.
  uint64_t Features() const { return features_; }

  // Leaf 0x80000001: ecx in the high half, edx in the low half.
  uint64_t ExtendedFeatures() const { return extended_features_; }

  // Leaf 7 subleaf 0 ebx, or 0 when the processor has no leaf 7.
  uint32_t Leaf7Features() const;

  // The no-execute bit (edx bit 20 of leaf 0x80000001).
  bool NXEnabled() const;

  // Whether the processor supports denormals-are-zero: bit 6 of the
  // mxcsr_mask that fxsave stores. False without fxsave support.
  bool SupportsDAZ() const;

  // The revision that a leaf 1 eax value describes. Family 15 adds the
  // extended family; families 6 and 15 take the extended model as the
  // model's high nibble.
  static uint32_t RevisionFromSignature(uint32_t signature);

 private:
  // Executes cpuid with |leaf| and subleaf 0; stores eax, ebx, ecx, edx.
  static void Cpuid(uint32_t cpuinfo[4], uint32_t leaf);

  uint64_t features_;
  uint64_t extended_features_;
  std::string vendor_;
  uint32_t max_leaf_;
  uint32_t signature_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_X86_CPUID_READER_H_
