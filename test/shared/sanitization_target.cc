// Copyright 2026 The Wrenfold Authors
//
// A shared library that the test program sanitized_client loads and never
// calls into: a module that its crash does not involve.

extern "C" __attribute__((visibility("default"))) int SanitizationTarget() {
  return 1;
}
