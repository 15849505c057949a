// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_PROC_TASK_READER_H_
#define WRENFOLD_UTIL_LINUX_PROC_TASK_READER_H_

#include <sys/types.h>

#include <vector>

namespace wrenfold {

// The kernel thread IDs of process |pid|, from its /proc task directory. An
// entry that is not a number is logged ("format error") and skipped; a read
// error ends the listing with what was collected so far. Fails only when the
// directory cannot be opened; |tids| is replaced on success.
bool ReadThreadIDs(pid_t pid, std::vector<pid_t>* tids);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_PROC_TASK_READER_H_
