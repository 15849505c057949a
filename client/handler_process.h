// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_HANDLER_PROCESS_H_
#define WRENFOLD_CLIENT_HANDLER_PROCESS_H_

namespace wrenfold {
namespace internal {

// The symbol that the handler program exports, so that a copy of the client
// library in any of its modules (a library injected with LD_PRELOAD, whose
// constructor starts a handler, is one) can tell it runs inside a handler.
// A handler inherits its application's environment, so without this such a
// library would start a handler from every handler, without end.
inline constexpr char kHandlerProcessMarker[] = "wrenfold_handler_process_marker";

// Whether this process may start a handler: always, unless it is a handler
// itself; then only from its own self-monitoring, which allows it with
// AllowHandlerStartForSelfMonitoring() on the copy of the library it links.
bool MayStartHandler();

// Lets this copy of the library start the handler's self-monitoring second
// handler. Only the handler program calls it.
void AllowHandlerStartForSelfMonitoring();

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_HANDLER_PROCESS_H_
