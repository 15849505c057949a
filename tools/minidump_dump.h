// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_TOOLS_MINIDUMP_DUMP_H_
#define WRENFOLD_TOOLS_MINIDUMP_DUMP_H_

#include <stdint.h>

#include <ostream>
#include <string>
#include <string_view>

#include "snapshot/minidump/process_snapshot_minidump.h"

namespace wrenfold {

// Describes a minidump read back into |snapshot| for a person: header,
// report and client IDs, system, process, exception, threads, modules with
// their build IDs and annotations, and the process annotations. Text taken
// from the file is shown with control characters escaped, so a hostile file
// cannot drive the terminal.
void PrintMinidumpText(const ProcessSnapshotMinidump& snapshot,
                       const std::string& path,
                       std::ostream& out);

// The same as one JSON object, for scripts. Addresses are strings of hex
// digits ("0x…"), since JSON numbers lose precision above 2^53; text from
// the file that is not valid UTF-8 has U+FFFD in place of each bad byte.
void PrintMinidumpJSON(const ProcessSnapshotMinidump& snapshot,
                       const std::string& path,
                       std::ostream& out);

// |text| as a quoted JSON string, as described above.
std::string JSONQuote(std::string_view text);

// The name of signal |signal_number| ("SIGSEGV"), or "signal N".
std::string SignalName(uint32_t signal_number);

// The name of si_code |code| for |signal_number| ("SEGV_MAPERR"), or an empty
// string when it has none.
std::string SignalCodeName(uint32_t signal_number, int32_t code);

}  // namespace wrenfold

#endif  // WRENFOLD_TOOLS_MINIDUMP_DUMP_H_
