// Copyright 2026 The Wrenfold Authors

#include "handler/minidump_to_upload_parameters.h"

#include "base/logging.h"
#include "snapshot/annotation_snapshot.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/process_snapshot.h"
#include "protocol/annotation_records.h"
#include "util/misc/uuid.h"

namespace wrenfold {

void InsertOrReplaceMapEntry(std::map<std::string, std::string>* map,
                             const std::string& key,
                             const std::string& value) {
  // emplace leaves an existing entry as it is and returns an iterator to it. That keeps the old
  // value available to log before it is overwritten.
  auto [it, inserted] = map->emplace(key, value);
  if (!inserted) {
    LOG(WARNING) << "duplicate key " << key << ", discarding value "
                 << it->second;
    it->second = value;
  }
}

std::map<std::string, std::string> QuarlockHTTPFormParametersFromMinidump(
    const ProcessSnapshot* process_snapshot) {
  // The process's simple annotations go in first, so each of them wins over a module annotation
  // with the same key.
  std::map<std::string, std::string> parameters =
      process_snapshot->AnnotationsSimpleMap();

  std::string list_annotations;
  for (const ModuleSnapshot* module : process_snapshot->Modules()) {
    for (const auto& [key, value] : module->AnnotationsSimpleMap()) {
      // Unlike InsertOrReplaceMapEntry, the first value is kept here. The later module's value is
      // the one logged and dropped.
      if (!parameters.emplace(key, value).second) {
        LOG(WARNING) << "duplicate key " << key << ", discarding value "
                     << value;
      }
    }

    for (const std::string& annotation : module->AnnotationsVector()) {
      list_annotations.append(annotation);
      list_annotations.append("\n");
    }

    for (const AnnotationSnapshot& annotation : module->AnnotationObjects()) {
      // Only string-typed annotation objects become form fields; all other types are skipped
      // without a log line.
      if (annotation.type != internal::kAnnotationTypeString)
        continue;
      const std::string value(annotation.value.begin(),
                              annotation.value.end());
      if (!parameters.emplace(annotation.name, value).second) {
        LOG(WARNING) << "duplicate annotation name " << annotation.name
                     << ", discarding value " << value;
      }
    }
  }

  if (!list_annotations.empty()) {
    // Annotations "a" and "b" build "a\nb\n", which is sent as "a\nb".
    list_annotations.pop_back();  // the last line feed
    // Replacing rather than keeping the first value makes this field override any annotation that
    // is itself named "list_annotations".
    InsertOrReplaceMapEntry(&parameters, "list_annotations", list_annotations);
  }

  UUID client_id;
  process_snapshot->ClientID(&client_id);
  // Added last and with replacement, so the client ID always fills "guid", even over an annotation
  // of that name.
  InsertOrReplaceMapEntry(&parameters, "guid", client_id.ToString());

  return parameters;
}

}  // namespace wrenfold
