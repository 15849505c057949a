// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_HANDLER_MAIN_H_
#define WRENFOLD_HANDLER_HANDLER_MAIN_H_

#include <memory>
#include <vector>

namespace wrenfold {

class UserStreamDataSource;

// The handler's entry point: sets up logging and its own signal handlers,
// reads the command line, then runs the handler with the options. Returns the
// process's exit status. |user_stream_sources| may be null; it is handed on
// unchanged to crash capture.
int HandlerMain(
    int argc,
    char* argv[],
    const std::vector<std::unique_ptr<UserStreamDataSource>>*
        user_stream_sources);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_HANDLER_MAIN_H_
