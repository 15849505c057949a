// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_LINUX_USER_STREAM_DATA_SOURCE_H_
#define WRENFOLD_HANDLER_LINUX_USER_STREAM_DATA_SOURCE_H_

#include <memory>
#include <vector>

namespace wrenfold {

class MinidumpFileWriter;
class MinidumpUserExtensionStreamDataSource;
class ProcessSnapshot;

// A producer of one extra minidump stream, supplied by code that embeds the
// handler. The handler's own entry point passes none.
class UserStreamDataSource {
 public:
  virtual ~UserStreamDataSource() = default;

  // The stream for |process_snapshot|, or null when this source has none for
  // it. The snapshot outlives the returned stream.
  virtual std::unique_ptr<MinidumpUserExtensionStreamDataSource>
  ProduceStreamData(ProcessSnapshot* process_snapshot) = 0;

 protected:
  UserStreamDataSource() = default;
};

using UserStreamDataSources = std::vector<std::unique_ptr<UserStreamDataSource>>;

// Asks every source in |sources| (which may be null), in order, for its
// stream for |snapshot| and adds each stream produced to |writer|. A stream
// the writer refuses logs "AddUserExtensionStream failed"; the others are
// still added.
void AddUserExtensionStreams(const UserStreamDataSources* sources,
                             ProcessSnapshot* snapshot,
                             MinidumpFileWriter* writer);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_LINUX_USER_STREAM_DATA_SOURCE_H_
