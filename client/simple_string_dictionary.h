// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_SIMPLE_STRING_DICTIONARY_H_
#define WRENFOLD_CLIENT_SIMPLE_STRING_DICTIONARY_H_

#include <stddef.h>

#include <string_view>

#include "wrenfold_export.h"

namespace wrenfold {

// A fixed table of short key/value strings that an application keeps in its
// own memory for the handler to read after a crash. It never allocates, so
// it stays readable in a crashed process, and its layout is the one the
// handler reads (checked against it when the library is built).
//
// Not thread-safe: the application serializes its changes.
class WRENFOLD_EXPORT SimpleStringDictionary {
 public:
  static constexpr size_t kNumEntries = 64;
  // The longest key and value stored, without the NUL.
  static constexpr size_t kMaxKeyLength = 255;
  static constexpr size_t kMaxValueLength = 255;

  // One slot; in use when its key is not empty.
  struct Entry {
    char key[kMaxKeyLength + 1];      // NUL-terminated
    char value[kMaxValueLength + 1];  // NUL-terminated
  };

  // An empty dictionary.
  SimpleStringDictionary();
  SimpleStringDictionary(const SimpleStringDictionary&) = delete;
  SimpleStringDictionary& operator=(const SimpleStringDictionary&) = delete;
  ~SimpleStringDictionary();

  // Stores |value| under |key|, both cut to their maximum lengths. An empty
  // key is ignored. A key whose stored (cut) form is present has its value
  // replaced; otherwise the pair takes the first free entry, and is dropped
  // when the dictionary is full.
  void SetKeyValue(std::string_view key, std::string_view value);

  // Frees the entry of |key| (compared in its cut form), if present.
  void RemoveKey(std::string_view key);

  // The value stored under |key| (compared in its cut form), or null.
  const char* GetValueForKey(std::string_view key) const;

  // The number of entries in use.
  size_t GetCount() const;

  // All entries, in use or not, in table order.
  const Entry* entries() const { return entries_; }

 private:
  // The entry whose key equals |key| cut to kMaxKeyLength, or null.
  Entry* FindEntry(std::string_view key);

  Entry entries_[kNumEntries];
};

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_SIMPLE_STRING_DICTIONARY_H_
