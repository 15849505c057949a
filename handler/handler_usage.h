// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_HANDLER_USAGE_H_
#define WRENFOLD_HANDLER_HANDLER_USAGE_H_

#include "base/files/file_path.h"

namespace wrenfold {

// Prints the handler's --help text to standard error, naming it |me|. The
// caller adds ToolSupport::UsageTail. Some accepted options (the HTTP proxy,
// waiting for the upload, the crash reporter and its envelope) are meant for
// the programs that start the handler and are deliberately not listed.
void HandlerUsage(const base::FilePath& me);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_HANDLER_USAGE_H_
