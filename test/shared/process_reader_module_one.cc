// Copyright 2026 The Wrenfold Authors
//
// A shared library that the test program process_reader_child loads at run
// time, so that the process reader meets a library loaded after start-up.
// Its exported function only gives the loader a symbol to resolve.

extern "C" __attribute__((visibility("default"))) int ProcessReaderModuleOne() {
  return 1;
}
