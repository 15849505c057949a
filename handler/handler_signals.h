// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_HANDLER_SIGNALS_H_
#define WRENFOLD_HANDLER_HANDLER_SIGNALS_H_

namespace wrenfold {

// Installs the handler process's own handlers for every crash and terminate
// signal. Each restores the default action and has the signal raised again
// on return, so the handler ends by the signal as if it had no handler (or
// exits with status 191 should re-raising fail). They stay in force for the
// life of the process, may run on any thread and touch nothing but the
// signal's disposition. Returns false if any installation failed (each
// failure has been logged).
bool InstallHandlerSignalHandlers();

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_HANDLER_SIGNALS_H_
