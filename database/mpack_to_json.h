// Copyright 2026 The Wrenfold Authors
//
// MessagePack written by a crashed application, turned into the JSON that a
// crash reporter reads from a crash envelope. The input is the application's
// and may be anything: every function here returns valid JSON (or a valid
// JSON string body) for every input, and none of them allocates more than a
// fixed multiple of its input.

#ifndef WRENFOLD_DATABASE_MPACK_TO_JSON_H_
#define WRENFOLD_DATABASE_MPACK_TO_JSON_H_

#include <msgpack.h>
#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

// The body of a JSON string (without the quotes) holding |input|: backspace,
// tab, line feed, form feed and carriage return become their two-character
// escapes, a double quote and a backslash are escaped with a backslash, other
// bytes below 0x20 become "\u00XX" (lower-case hex). Well-formed UTF-8 is
// copied unchanged, 0x7F included; each ill-formed UTF-8 subpart becomes
// U+FFFD, because JSON text is UTF-8 and a reader may refuse anything else.
std::string EscapeJsonString(std::string_view input);

// The JSON text of one MessagePack object, without whitespace: nil, booleans
// and integers as JSON literals; floats and doubles printed with "%f"
// (non-finite ones, which JSON cannot express, as null); strings escaped with
// EscapeJsonString(); arrays and maps in order. Map entries whose key is not
// a string are left out, and so are array elements and map entries whose
// value is of a type that JSON has no form for (bin, ext). Such a value at
// the top gives the empty string. One error line "Unsupported mpack node
// type: N" (N the msgpack-c type number) is logged per call at most.
//
// msgpack-c's unpacker nests at most 32 levels, which bounds the recursion.
std::string MpackToJsonString(const msgpack_object& node);

// Reads MessagePack objects one after another from a buffer that the caller
// keeps alive. This is the one door through which outside MessagePack is
// parsed: before msgpack-c sees an object, its encoding is walked without
// allocating, and it is refused unless it is complete, nests at most
// kMaxDepth containers and declares no container with more elements than
// bytes are left to encode them. msgpack-c allocates a container's slots from
// the declared count before reading them, so this keeps what it allocates
// within a fixed multiple of the input's size.
class MessagePackReader {
 public:
  // The deepest nesting of containers accepted, msgpack-c's own limit.
  static constexpr int kMaxDepth = 32;

  MessagePackReader(const char* data, size_t size);
  MessagePackReader(const MessagePackReader&) = delete;
  MessagePackReader& operator=(const MessagePackReader&) = delete;
  ~MessagePackReader();

  // Parses the object at the current offset and moves past it. False at the
  // end of the buffer and at the first object that is malformed, truncated
  // or refused; every later call is false too. The object returned stays
  // valid until the next call or the reader's destruction.
  bool Next(const msgpack_object** object);

  // Where the object last returned by Next() began and how long it was.
  size_t object_offset() const { return object_offset_; }
  size_t object_size() const { return object_size_; }

  // The length of the complete object encoded at the start of |data|, or 0
  // when there is none (see the class comment for what is refused).
  static size_t EncodedObjectSize(const unsigned char* data, size_t size);

 private:
  const char* data_;
  size_t size_;
  size_t offset_ = 0;
  size_t object_offset_ = 0;
  size_t object_size_ = 0;
  bool failed_ = false;
  msgpack_unpacked unpacked_;
};

// The most breadcrumbs an event carries. A breadcrumb file is a ring of
// recent events in practice; a file of millions of tiny objects must not
// cost the handler memory in proportion.
constexpr size_t kMaxBreadcrumbs = 1000;

// The payload of a crash envelope's event item: the event (one MessagePack
// map in |event|) as JSON with a member "breadcrumbs" added, an array of the
// newest breadcrumbs, oldest first. |breadcrumb_files| are the contents of
// the breadcrumb files, each holding MessagePack maps one after another; as
// many breadcrumbs are kept as the fullest file holds (at most
// kMaxBreadcrumbs), ordered by their "timestamp" strings compared byte by
// byte.
//
// Malformed input costs only what it spoils: an event that does not parse,
// is not a map or converts to nothing is taken as an empty map; a breadcrumb
// file is read up to its first object that does not parse; a breadcrumb
// without a "timestamp" string sorts as the empty string, and one that
// converts to nothing is left out.
std::string EventPayloadJson(std::string_view event,
                             const std::vector<std::string>& breadcrumb_files);

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_MPACK_TO_JSON_H_
