// Copyright 2026 The Wrenfold Authors

#include "handler/handler_usage.h"

#include <stdio.h>

namespace wrenfold {

// The whole help text is one fprintf format string whose only conversion is the %s that receives
// |me|, so a literal percent sign added to any description must be written as %% or fprintf would
// read it as a conversion with no argument behind it. Options are kept in alphabetical order with
// --help and --version last. Descriptions start at column 30; an option too long for that column
// goes on its own line, with its description on the following lines, indented to column 30.
void HandlerUsage(const base::FilePath& me) {
  // clang-format off
  fprintf(stderr,
"Usage: %s [OPTION]...\n"
"Wrenfold's exception handler server.\n"
"\n"
"      --annotation=KEY=VALUE  set a process annotation in each crash report\n"
"      --attachment=FILE_PATH  attach specified file to each crash report\n"
"                              at the time of the crash\n"
"      --database=PATH         store the crash report database at PATH\n"
"      --initial-client-fd=FD  a socket connected to a client.\n"
"      --metrics-dir=DIR       store metrics files in DIR (only in Vellumia)\n"
"      --monitor-self          run a second handler to catch crashes in the first\n"
"      --monitor-self-annotation=KEY=VALUE\n"
"                              set a module annotation in the handler\n"
"      --monitor-self-argument=ARGUMENT\n"
"                              provide additional arguments to the second handler\n"
"      --no-identify-client-via-url\n"
"                              when uploading crash report, don't add\n"
"                              client-identifying arguments to URL\n"
"      --no-periodic-tasks     don't scan for new reports or prune the database\n"
"      --no-rate-limit         don't rate limit crash uploads\n"
"      --no-upload-gzip        don't use gzip compression when uploading\n"
"      --sanitization-information=SANITIZATION_INFORMATION_ADDRESS\n"
"                              the address of a SanitizationInformation struct.\n"
"      --shared-client-connection the file descriptor provided by\n"
"                              --initial-client-fd is shared among multiple\n"
"                              clients\n"
"      --trace-parent-with-exception=EXCEPTION_INFORMATION_ADDRESS\n"
"                              request a dump for the handler's parent process\n"
"      --url=URL               send crash reports to this Quarlock server URL,\n"
"                              only if uploads are enabled for the database\n"
"      --help                  display this help and exit\n"
"      --version               output version information and exit\n",
          me.value().c_str());
  // clang-format on
}

}  // namespace wrenfold
