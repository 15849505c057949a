// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/minidump_string_reader.h"

#include <string.h>

#include <vector>

#include "base/strings/utf_string_conversions.h"

namespace wrenfold {
namespace internal {

namespace {

bool ReadUTF8At(MinidumpFileView* view, uint64_t rva, std::string* string) {
  if (rva == 0) {
    string->clear();
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!view->ReadLengthPrefixedBytesAt(rva, &bytes)) {
    return false;
  }
  string->assign(bytes.begin(), bytes.end());
  return true;
}

// Builds the text in a local and swaps it in, so |string| changes only on success and keeps its
// old value when the read fails. For example, a 7-byte payload gives 3 code units, and the integer
// division drops the seventh byte.
bool ReadUTF16At(MinidumpFileView* view, uint64_t rva, std::u16string* string) {
  if (rva == 0) {
    string->clear();
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!view->ReadLengthPrefixedBytesAt(rva, &bytes)) {
    return false;
  }
  std::u16string text(bytes.size() / 2, u'\0');
  if (!text.empty()) {
    // The bytes are copied as they are, so each code unit is read in host byte order. The empty
    // check skips memcpy when there is nothing to copy, since an empty string's buffer is not
    // needed.
    memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  }
  string->swap(text);
  return true;
}

// Follows ReadUTF16At's rules for an RVA of 0 and for failed reads. The conversion's return value
// is not checked, so this succeeds whenever the UTF-16 bytes could be read.
bool ReadUTF16AsUTF8At(MinidumpFileView* view,
                       uint64_t rva,
                       std::string* string) {
  std::u16string text;
  if (!ReadUTF16At(view, rva, &text)) {
    return false;
  }
  // Ill-formed text keeps its replacement characters; the conversion's
  // result says only that some were needed.
  std::string utf8;
  base::UTF16ToUTF8(text.data(), text.size(), &utf8);
  string->swap(utf8);
  return true;
}

}  // namespace

// The RVA and RVA64 overloads differ only in offset width. Each widens its offset to uint64_t and
// calls the same reader, so the 32-bit and 64-bit forms behave the same.
bool ReadMinidumpUTF8String(MinidumpFileView* view,
                            RVA rva,
                            std::string* string) {
  return ReadUTF8At(view, rva, string);
}

bool ReadMinidumpUTF8String(MinidumpFileView* view,
                            RVA64 rva,
                            std::string* string) {
  return ReadUTF8At(view, rva, string);
}

bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA rva,
                             std::u16string* string) {
  return ReadUTF16At(view, rva, string);
}

bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA64 rva,
                             std::u16string* string) {
  return ReadUTF16At(view, rva, string);
}

bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA rva,
                             std::string* string) {
  return ReadUTF16AsUTF8At(view, rva, string);
}

bool ReadMinidumpUTF16String(MinidumpFileView* view,
                             RVA64 rva,
                             std::string* string) {
  return ReadUTF16AsUTF8At(view, rva, string);
}

}  // namespace internal
}  // namespace wrenfold
