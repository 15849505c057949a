// Copyright 2026 The Wrenfold Authors

#include "client/handler_process.h"

#include <dlfcn.h>

#include <atomic>

namespace wrenfold {
namespace internal {
namespace {

std::atomic<bool> g_self_monitoring_allowed = false;

}  // namespace

bool MayStartHandler() {
  // Looked up at each start, not cached: a constructor may run before the
  // executable's symbols would be looked up otherwise, and starts are rare.
  const bool in_handler = dlsym(RTLD_DEFAULT, kHandlerProcessMarker) != nullptr;
  return !in_handler || g_self_monitoring_allowed.load();
}

void AllowHandlerStartForSelfMonitoring() {
  g_self_monitoring_allowed.store(true);
}

}  // namespace internal
}  // namespace wrenfold
