// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_TOOLS_DATABASE_TOOL_H_
#define WRENFOLD_TOOLS_DATABASE_TOOL_H_

#include <string>

namespace wrenfold {

// The operator tool wrenfold_database: lists reports, shows and changes the
// settings, requests uploads, deletes reports, and cleans and prunes a crash
// report database. Returns the process's exit status: 0 on success, 1 on any
// error (a message on standard error, and with --json also a JSON object
// {"error": ...} on standard output).
int DatabaseToolMain(int argc, char* argv[]);

namespace internal {

// |text| as a JSON string literal, quotes included. Ill-formed UTF-8 becomes
// U+FFFD so the output always parses.
std::string JsonString(const std::string& text);

// |text| with everything but printable ASCII written as \xNN, so a value read
// from disk cannot drive the terminal.
std::string PrintableText(const std::string& text);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_TOOLS_DATABASE_TOOL_H_
