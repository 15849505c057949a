// Copyright 2026 The Wrenfold Authors

#include "handler/handler_main.h"

#include <stdlib.h>

#include "base/logging.h"
#include "handler/handler_options.h"
#include "handler/handler_signals.h"

namespace wrenfold {
namespace {

// Runs the handler with validated |options|. Crash capture is not part of
// this build yet, so a usable command line must not look like a success.
int RunHandler(const Options&,
               const std::vector<std::unique_ptr<UserStreamDataSource>>*) {
  LOG(ERROR) << "capture is not available in this build";
  return EXIT_FAILURE;
}

}  // namespace

int HandlerMain(
    int argc,
    char* argv[],
    const std::vector<std::unique_ptr<UserStreamDataSource>>*
        user_stream_sources) {
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_DEFAULT;
  logging::InitLogging(settings);

  // Before anything else can go wrong, so that a crash or termination of the
  // handler itself always ends it by that signal.
  InstallHandlerSignalHandlers();

  Options options;
  switch (ParseHandlerCommandLine(argc, argv, &options)) {
    case CommandLineResult::kProceed:
      break;
    case CommandLineResult::kExitSuccess:
      return EXIT_SUCCESS;
    case CommandLineResult::kExitFailure:
      return EXIT_FAILURE;
  }

  return RunHandler(options, user_stream_sources);
}

}  // namespace wrenfold
