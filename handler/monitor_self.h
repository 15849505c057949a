// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_MONITOR_SELF_H_
#define WRENFOLD_HANDLER_MONITOR_SELF_H_

#include <string>
#include <vector>

#include "handler/handler_options.h"

namespace wrenfold {

// The extra arguments of the second handler that watches this one, before
// the options that WrenfoldClient::StartHandler() adds: the monitor-self
// arguments, then the options that make it behave like this handler
// ("--no-identify-client-via-url", "--no-rate-limit", "--no-upload-gzip" as
// set here), always "--no-periodic-tasks" (only the first handler prunes),
// and one "--monitor-self-annotation=KEY=VALUE" per monitor-self annotation
// in key order.
std::vector<std::string> MonitorSelfArguments(const Options& options);

// Starts a second handler from this program's own executable, serving this
// process over a shared socket, and installs the crash signal handlers that
// ask it for a dump of this handler. It is given the database, URL, proxy
// and annotations of |options|. A failure (no executable path, a
// monitor-self argument of "--monitor-self", a failed start) is logged and
// this handler carries on without a second one.
void MonitorSelf(const Options& options);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_MONITOR_SELF_H_
