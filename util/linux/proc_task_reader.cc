// Copyright 2026 The Wrenfold Authors

#include "util/linux/proc_task_reader.h"

#include <stdio.h>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "util/file/directory_reader.h"

namespace wrenfold {

bool ReadThreadIDs(pid_t pid, std::vector<pid_t>* tids) {
  char path[32];
  snprintf(path, sizeof(path), "/proc/%d/task", pid);
  DirectoryReader reader;
  if (!reader.Open(base::FilePath(path)))
    return false;

  // Names are collected locally and swapped in, so |tids| is not touched when the directory fails
  // to open.
  std::vector<pid_t> local_tids;
  base::FilePath name;
  // The listing stops at the first result other than kSuccess, whether that is the end or a read
  // error.
  while (reader.NextFile(&name) == DirectoryReader::Result::kSuccess) {
    int tid;
    if (!base::StringToInt(name.value(), &tid)) {
      LOG(ERROR) << "format error";
      continue;
    }
    local_tids.push_back(tid);
  }
  tids->swap(local_tids);
  return true;
}

}  // namespace wrenfold
