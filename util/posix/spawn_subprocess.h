// Copyright 2026 The Wrenfold Authors
//
// Starting a detached program that the caller never has to reap.

#ifndef WRENFOLD_UTIL_POSIX_SPAWN_SUBPROCESS_H_
#define WRENFOLD_UTIL_POSIX_SPAWN_SUBPROCESS_H_

#include <string>
#include <vector>

namespace wrenfold {

// Starts the program |argv[0]| with the arguments |argv| through an
// intermediate process, so that the new program belongs to the system's
// reaper rather than to the caller and runs in its own session.
//
// |envp| holds "name=value" strings, or is null for the current environment.
// |preserve_fd| (or -1) is the one descriptor above standard error that the
// new program inherits, even if it was created close-on-exec. |use_path|
// searches PATH for the program. |child_function|, when not null, is called
// first thing in the intermediate process.
//
// Returns false only when the intermediate process cannot be created. A
// program that cannot be started ends the intermediate process with a fatal
// message, and this function logs a warning about how that process ended but
// still returns true. |program_started| (when not null) tells the two apart:
// it is set to true only when the intermediate process exited with status 0,
// which it does only after the program has been started.
bool SpawnSubprocess(const std::vector<std::string>& argv,
                     const std::vector<std::string>* envp,
                     int preserve_fd,
                     bool use_path,
                     void (*child_function)(),
                     bool* program_started = nullptr);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_POSIX_SPAWN_SUBPROCESS_H_
