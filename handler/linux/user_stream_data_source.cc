// Copyright 2026 The Wrenfold Authors

#include "handler/linux/user_stream_data_source.h"

#include <utility>

#include "base/logging.h"
#include "minidump_writer/minidump_file_writer.h"
#include "minidump_writer/minidump_user_extension_stream_data_source.h"

namespace wrenfold {

void AddUserExtensionStreams(const UserStreamDataSources* sources,
                             ProcessSnapshot* snapshot,
                             MinidumpFileWriter* writer) {
  // A null list acts like an empty one: no source is asked and |writer| is left untouched.
  if (!sources)
    return;
  for (const std::unique_ptr<UserStreamDataSource>& source : *sources) {
    std::unique_ptr<MinidumpUserExtensionStreamDataSource> stream =
        source->ProduceStreamData(snapshot);
    // A null stream means the source has nothing for this snapshot and is skipped silently. A
    // refused stream is only logged, so later sources still add theirs.
    if (stream && !writer->AddUserExtensionStream(std::move(stream)))
      LOG(ERROR) << "AddUserExtensionStream failed";
  }
}

}  // namespace wrenfold
