// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_HANDLER_MAIN_H_
#define WRENFOLD_HANDLER_HANDLER_MAIN_H_

namespace wrenfold {

class UserStreamDataSources;

// The handler's entry point: parses the command line, starts every part,
// serves clients and tears down. Returns the process's exit status.
int HandlerMain(int argc,
                char* argv[],
                const UserStreamDataSources* user_stream_sources);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_HANDLER_MAIN_H_
