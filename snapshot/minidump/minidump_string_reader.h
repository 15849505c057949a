// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_STRING_READER_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_STRING_READER_H_

#include <string>

#include "minidump_format/minidump_format.h"
#include "snapshot/minidump/minidump_file_view.h"

namespace wrenfold {
namespace internal {

// Reads the MinidumpUTF8String at |rva|: its Length, then exactly that many
// bytes (the terminator is neither read nor checked). An RVA of 0 is the
// empty string. Fails when the string leaves the file.
bool ReadMinidumpUTF8String(MinidumpFileView* view, RVA rva, std::string* string);
bool ReadMinidumpUTF8String(MinidumpFileView* view,
                            RVA64 rva,
                            std::string* string);

// Reads the MINIDUMP_STRING at |rva|: its Length in bytes, then that many
// bytes, giving Length / 2 UTF-16 code units (an odd last byte is dropped).
// An RVA of 0 is the empty string. The UTF-8 forms convert the text, keeping
// replacement characters for ill-formed input. Fails when the string leaves
// the file.
bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA rva,
                             std::u16string* string);
bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA64 rva,
                             std::u16string* string);
bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA rva,
                             std::string* string);
bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA64 rva,
                             std::string* string);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_STRING_READER_H_
