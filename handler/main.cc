// Copyright 2026 The Wrenfold Authors

#include "client/handler_process.h"
#include "handler/handler_main.h"

// Tells copies of the client library loaded into this process (by
// LD_PRELOAD, for example) that it is a handler, which starts no handlers.
extern "C" __attribute__((visibility("default"), used)) const char
    wrenfold_handler_process_marker[] = "wrenfold handler";
static_assert(sizeof(wrenfold::internal::kHandlerProcessMarker) ==
              sizeof("wrenfold_handler_process_marker"));

int main(int argc, char* argv[]) {
  return wrenfold::HandlerMain(argc, argv, nullptr);
}
