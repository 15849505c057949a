// Copyright 2026 The Wrenfold Authors
//
// What the test program wrenfold_info_client puts into its in-process info
// structure, shared with the tests that read it from outside.

#ifndef WRENFOLD_SNAPSHOT_TEST_SUPPORT_WRENFOLD_INFO_CLIENT_H_
#define WRENFOLD_SNAPSHOT_TEST_SUPPORT_WRENFOLD_INFO_CLIENT_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace wrenfold {
namespace test {
namespace info_client {

// Written by the program to the descriptor named by its argument once its
// structure is filled; it then waits to be killed.
struct Report {
  uint64_t ehdr_address;  // the executable's ELF header
  uint64_t info_address;  // WrenfoldInfo::GetWrenfoldInfo()
};

// The options (TriState values) and cap.
constexpr uint8_t kHandlerBehavior = 1;    // enabled
constexpr uint8_t kForwarding = 2;         // disabled
constexpr uint8_t kGatherMemory = 1;       // enabled
constexpr uint32_t kMemoryCap = 0x12345;
constexpr uint8_t kLimitStackToSp = 2;     // disabled

// Simple annotations as set, and as a reader sees them (cut to 255 bytes).
inline std::vector<std::pair<std::string, std::string>> SetSimpleAnnotations() {
  return {
      {"#TEST# pad", "crash"},
      {"#TEST# empty", ""},
      {"", "ignored: empty key"},
      {std::string(300, 'k'), "long key, set twice"},
      {std::string(300, 'k'), "long key"},
      {"#TEST# long value", std::string(300, 'v')},
      {"#TEST# pad", "replaced"},
  };
}
inline std::map<std::string, std::string> ReadSimpleAnnotations() {
  return {
      {"#TEST# pad", "replaced"},
      {"#TEST# empty", ""},
      {std::string(255, 'k'), "long key"},
      {"#TEST# long value", std::string(255, 'v')},
  };
}

// The annotation objects. The list holds them newest first; before these
// come an annotation that was cleared (skipped by readers) and, newest, one
// whose name lies in unmapped memory (skipped with a warning).
constexpr char kStringName[] = "#TEST# string";
constexpr char kStringValue[] = "moocow";
constexpr char kBytesName[] = "#TEST# bytes";
constexpr uint16_t kBytesType = 0x8000 + 7;
inline std::vector<uint8_t> BytesValue() {
  return {0, 1, 2, 0xfe, 0xff};
}
constexpr char kClearedName[] = "#TEST# cleared";

}  // namespace info_client
}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_TEST_SUPPORT_WRENFOLD_INFO_CLIENT_H_
