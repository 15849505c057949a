// Copyright 2026 The Wrenfold Authors

#include "handler/handler_main.h"

#include "base/logging.h"

namespace wrenfold {

int HandlerMain(int, char*[], const UserStreamDataSources*) {
  LOG(ERROR) << "capture is not available in this build";
  return 1;
}

}  // namespace wrenfold
