// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_MINIDUMP_TO_UPLOAD_PARAMETERS_H_
#define WRENFOLD_HANDLER_MINIDUMP_TO_UPLOAD_PARAMETERS_H_

#include <map>
#include <string>

namespace wrenfold {

class ProcessSnapshot;

// Inserts |key| with |value| into |map|. A value already there is replaced,
// with a warning that names the value discarded.
void InsertOrReplaceMapEntry(std::map<std::string, std::string>* map,
                             const std::string& key,
                             const std::string& value);

// The text fields of the upload form for a report read back from its
// minidump, as the Quarlock collection server expects them: the process's
// simple annotations, then each module's simple annotations and string
// annotation objects (the first value of a name wins, later ones are logged
// and dropped), the modules' list annotations joined by line feeds into
// "list_annotations", and the client ID as "guid".
std::map<std::string, std::string> QuarlockHTTPFormParametersFromMinidump(
    const ProcessSnapshot* process_snapshot);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_MINIDUMP_TO_UPLOAD_PARAMETERS_H_
