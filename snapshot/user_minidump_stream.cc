// Copyright 2026 The Wrenfold Authors

#include "snapshot/user_minidump_stream.h"

namespace wrenfold {

// Ownership passes to the unique_ptr, so the memory is deleted along with this stream.
UserMinidumpStream::UserMinidumpStream(uint32_t stream_type,
                                       MemorySnapshot* memory)
    : memory_(memory), stream_type_(stream_type) {}

UserMinidumpStream::~UserMinidumpStream() = default;

}  // namespace wrenfold
