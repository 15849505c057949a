// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_writer_util.h"

#include <limits>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "util/stdlib/strlcpy.h"

namespace wrenfold {
namespace internal {

// static
void MinidumpWriterUtil::AssignTimeT(uint32_t* destination, time_t source) {
  // A negative value is caught before the unsigned cast. Either way, the store below still happens
  // and keeps the low 32 bits, so -1 stores 0xffffffff.
  if (source < 0 ||
      static_cast<uint64_t>(source) > std::numeric_limits<uint32_t>::max()) {
    // The cast to int64_t prints the value as a signed number whatever the width of time_t.
    LOG(WARNING) << "timestamp " << static_cast<int64_t>(source)
                 << " out of range";
  }
  *destination = static_cast<uint32_t>(source);
}

// static
std::u16string MinidumpWriterUtil::ConvertUTF8ToUTF16(const std::string& utf8) {
  std::u16string utf16;
  // On failure the converted text is still returned; the warning is the only sign of the loss.
  if (!base::UTF8ToUTF16(utf8.data(), utf8.size(), &utf16)) {
    LOG(WARNING) << "string " << utf8
                 << " cannot be converted to UTF-16 losslessly";
  }
  return utf16;
}

// static
void MinidumpWriterUtil::AssignUTF8ToUTF16(char16_t* destination,
                                           size_t destination_size,
                                           const std::string& source) {
  const std::u16string source_utf16 = ConvertUTF8ToUTF16(source);
  // One unit is held back for the terminator, so a 4-unit destination takes 3 units: "abcdef", 6
  // units long, warns and is cut to "abc".
  if (source_utf16.size() > destination_size - 1) {
    LOG(WARNING) << "string " << source << " UTF-16 length "
                 << source_utf16.size() << " will be truncated to UTF-16 length "
                 << destination_size - 1;
  }
  c16lcpy(destination, source_utf16.c_str(), destination_size);
}

}  // namespace internal
}  // namespace wrenfold
