// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRITER_UTIL_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRITER_UTIL_H_

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <limits>
#include <string>
#include <type_traits>

#include "base/logging.h"

namespace wrenfold {
namespace internal {

// Conversions from the snapshot's types to the format's narrower fields.
class MinidumpWriterUtil final {
 public:
  MinidumpWriterUtil() = delete;

  // Stores the low 32 bits of |source|, warning first when it does not fit.
  static void AssignTimeT(uint32_t* destination, time_t source);

  // |value| as uint32_t, saturated at 0 or 0xFFFFFFFF with a warning when
  // out of range.
  template <typename T>
  static uint32_t SaturatedUint32(T value) {
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) {
        LOG(WARNING) << "value " << value << " out of range";
        return 0;
      }
    }
    if (static_cast<uint64_t>(value) > std::numeric_limits<uint32_t>::max()) {
      LOG(WARNING) << "value " << value << " out of range";
      return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
  }

  // Converts, warning when the conversion replaced invalid input.
  static std::u16string ConvertUTF8ToUTF16(const std::string& utf8);

  // Converts |source| into a fixed array of |destination_size| code units,
  // always terminated; warns when the text has to be truncated.
  static void AssignUTF8ToUTF16(char16_t* destination,
                                size_t destination_size,
                                const std::string& source);
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_WRITER_UTIL_H_
