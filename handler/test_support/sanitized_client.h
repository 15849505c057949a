// Copyright 2026 The Wrenfold Authors
//
// What the test program sanitized_client plants in its memory before it
// crashes, shared with the tests that look for it in the report.

#ifndef WRENFOLD_HANDLER_TEST_SUPPORT_SANITIZED_CLIENT_H_
#define WRENFOLD_HANDLER_TEST_SUPPORT_SANITIZED_CLIENT_H_

#include <stdint.h>

namespace wrenfold {
namespace test {
namespace sanitized_client {

// Secrets. The program plants them a byte at a time and clears the vector
// registers before it faults, so that the register context, which a
// sanitized report carries as it is, holds none of them.
constexpr char kStackSecret[] =
    "stack secret: the vault code is 4-8-15-16-23-42";
constexpr char kHeapSecret[] = "heap secret: the api key is 0e4d2c8a71f93b65";
constexpr char kOutsideSecret[] =
    "outside secret: not in any allowed range, session 9f8e7d6c";
constexpr char kAllowedSecret[] =
    "allowed memory: this text may be in the report, build 1f2e3d";
constexpr char kAnnotationSecret[] =
    "annotation secret: user@example.com password hunter2";
constexpr char kObjectSecret[] =
    "annotation object secret: card 4111 1111 1111 1111";

// The allow-list: one pattern.
constexpr char kAllowedPattern[] = "allowed*";
// Module annotations, one of each kind allowed and one forbidden.
constexpr char kAllowedKey[] = "allowed_key";
constexpr char kAllowedValue[] = "allowed value";
constexpr char kSecretKey[] = "secret_key";
constexpr char kAllowedObject[] = "allowed_object";
constexpr char kAllowedObjectValue[] = "allowed object value";
constexpr char kSecretObject[] = "secret_object";

// The crashing function and its caller, as a debugger names them.
constexpr char kCrashingFunction[] = "CrashHoldingSecrets";
constexpr char kCaller[] = "PlantSecretsAndCrash";

// Words on the crashing function's caller's stack. The program prints the
// address of this record as "plants 0x..." before it crashes.
struct StackPlants {
  char secret[64];          // kStackSecret
  uint64_t heap_secret;     // the address of a heap copy of kHeapSecret
  uint64_t small;           // kSmallValue: kept
  uint64_t large;           // kLargeValue: defaced
  uint64_t module_pointer;  // an address in the executable: kept
  uint64_t stack_pointer;   // the address of this record: kept
};
constexpr uint64_t kSmallValue = 42;
constexpr uint64_t kLargeValue = 0x1234567890abcdef;
constexpr uint64_t kDefaced = 0x0defaced0defaced;

}  // namespace sanitized_client
}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_TEST_SUPPORT_SANITIZED_CLIENT_H_
