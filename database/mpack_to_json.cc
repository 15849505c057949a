// Copyright 2026 The Wrenfold Authors

#include "database/mpack_to_json.h"

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "base/logging.h"
#include "base/strings/utf_codec.h"

namespace wrenfold {

namespace {

// The JSON text of |node| appended to |out|. |logged| keeps a document full
// of unsupported values from writing a log line for each of them.
void AppendJson(const msgpack_object& node, std::string* out, bool* logged);

// Whether AppendJson() writes anything for an object of |type|.
bool HasJsonForm(msgpack_object_type type) {
  switch (type) {
    case MSGPACK_OBJECT_NIL:
    case MSGPACK_OBJECT_BOOLEAN:
    case MSGPACK_OBJECT_POSITIVE_INTEGER:
    case MSGPACK_OBJECT_NEGATIVE_INTEGER:
    case MSGPACK_OBJECT_FLOAT32:
    case MSGPACK_OBJECT_FLOAT64:
    case MSGPACK_OBJECT_STR:
    case MSGPACK_OBJECT_ARRAY:
    case MSGPACK_OBJECT_MAP:
      return true;
    default:
      return false;
  }
}

void AppendString(const msgpack_object_str& str, std::string* out) {
  out->push_back('"');
  out->append(EscapeJsonString(std::string_view(str.ptr, str.size)));
  out->push_back('"');
}

void AppendJson(const msgpack_object& node, std::string* out, bool* logged) {
  char number[400];  // "%f" of the largest double: 309 digits, point, six
  switch (node.type) {
    case MSGPACK_OBJECT_NIL:
      out->append("null");
      return;
    case MSGPACK_OBJECT_BOOLEAN:
      out->append(node.via.boolean ? "true" : "false");
      return;
    case MSGPACK_OBJECT_POSITIVE_INTEGER:
      snprintf(number, sizeof(number), "%" PRIu64, node.via.u64);
      out->append(number);
      return;
    case MSGPACK_OBJECT_NEGATIVE_INTEGER:
      snprintf(number, sizeof(number), "%" PRId64, node.via.i64);
      out->append(number);
      return;
    case MSGPACK_OBJECT_FLOAT32:
    case MSGPACK_OBJECT_FLOAT64:
      // msgpack-c has widened a float to double already.
      if (!std::isfinite(node.via.f64)) {
        out->append("null");
        return;
      }
      snprintf(number, sizeof(number), "%f", node.via.f64);
      out->append(number);
      return;
    case MSGPACK_OBJECT_STR:
      AppendString(node.via.str, out);
      return;
    case MSGPACK_OBJECT_ARRAY: {
      out->push_back('[');
      bool first = true;
      for (uint32_t i = 0; i < node.via.array.size; ++i) {
        const msgpack_object& element = node.via.array.ptr[i];
        if (!HasJsonForm(element.type)) {
          AppendJson(element, out, logged);  // only logs
          continue;
        }
        if (!first)
          out->push_back(',');
        first = false;
        AppendJson(element, out, logged);
      }
      out->push_back(']');
      return;
    }
    case MSGPACK_OBJECT_MAP: {
      out->push_back('{');
      bool first = true;
      for (uint32_t i = 0; i < node.via.map.size; ++i) {
        const msgpack_object_kv& entry = node.via.map.ptr[i];
        // A key that is not a string has no place in a JSON object; a key
        // that is one is escaped, so that it cannot close the string early
        // and add members of its own.
        if (entry.key.type != MSGPACK_OBJECT_STR)
          continue;
        if (!HasJsonForm(entry.val.type)) {
          AppendJson(entry.val, out, logged);  // only logs
          continue;
        }
        if (!first)
          out->push_back(',');
        first = false;
        AppendString(entry.key.via.str, out);
        out->push_back(':');
        AppendJson(entry.val, out, logged);
      }
      out->push_back('}');
      return;
    }
    default:
      if (!*logged) {
        LOG(ERROR) << "Unsupported mpack node type: "
                   << static_cast<int>(node.type);
        *logged = true;
      }
      return;
  }
}

// Big-endian unsigned integer of |width| bytes at |p|.
uint64_t ReadBigEndian(const unsigned char* p, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value = value << 8 | p[i];
  return value;
}

// One breadcrumb found in a file, kept as the place of its encoding so that
// only the ones that make it into the payload are converted.
struct Breadcrumb {
  std::string timestamp;  // empty when it has no "timestamp" string
  size_t file;            // index into the breadcrumb files
  size_t offset;
  size_t size;
};

std::string TimestampOf(const msgpack_object& object) {
  if (object.type != MSGPACK_OBJECT_MAP)
    return std::string();
  static constexpr std::string_view kKey = "timestamp";
  for (uint32_t i = 0; i < object.via.map.size; ++i) {
    const msgpack_object_kv& entry = object.via.map.ptr[i];
    if (entry.key.type == MSGPACK_OBJECT_STR &&
        std::string_view(entry.key.via.str.ptr, entry.key.via.str.size) ==
            kKey) {
      if (entry.val.type != MSGPACK_OBJECT_STR)
        return std::string();
      return std::string(entry.val.via.str.ptr, entry.val.via.str.size);
    }
  }
  return std::string();
}

}  // namespace

std::string EscapeJsonString(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  size_t pos = 0;
  while (pos < input.size()) {
    const unsigned char byte = static_cast<unsigned char>(input[pos]);
    if (byte >= 0x80) {
      const size_t start = pos;
      char32_t code_point;
      if (base::internal::DecodeUTF8(input, &pos, &code_point)) {
        out.append(input.substr(start, pos - start));
      } else {
        base::internal::AppendUTF8(base::internal::kUnicodeReplacementCharacter,
                                   &out);
      }
      continue;
    }
    ++pos;
    switch (byte) {
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        if (byte < 0x20) {
          char escape[8];
          snprintf(escape, sizeof(escape), "\\u%04x", byte);
          out.append(escape);
        } else {
          out.push_back(static_cast<char>(byte));
        }
        break;
    }
  }
  return out;
}

std::string MpackToJsonString(const msgpack_object& node) {
  std::string out;
  bool logged = false;
  AppendJson(node, &out, &logged);
  return out;
}

MessagePackReader::MessagePackReader(const char* data, size_t size)
    : data_(data), size_(size) {
  msgpack_unpacked_init(&unpacked_);
}

MessagePackReader::~MessagePackReader() {
  msgpack_unpacked_destroy(&unpacked_);
}

bool MessagePackReader::Next(const msgpack_object** object) {
  if (failed_ || offset_ >= size_)
    return false;
  const size_t size = EncodedObjectSize(
      reinterpret_cast<const unsigned char*>(data_) + offset_,
      size_ - offset_);
  size_t consumed = 0;
  // The object is parsed on its own span: msgpack-c sees exactly the bytes
  // that were checked, and must consume all of them.
  if (size == 0 ||
      msgpack_unpack_next(&unpacked_, data_ + offset_, size, &consumed) !=
          MSGPACK_UNPACK_SUCCESS ||
      consumed != size) {
    failed_ = true;
    return false;
  }
  object_offset_ = offset_;
  object_size_ = size;
  offset_ += size;
  *object = &unpacked_.data;
  return true;
}

// static
size_t MessagePackReader::EncodedObjectSize(const unsigned char* data,
                                            size_t size) {
  // remaining[d]: objects still to be read at nesting level d (level 0 is
  // the one top object). Every object takes at least one byte, so a
  // container may declare at most as many elements (a map twice as many) as
  // there are bytes left; that also bounds this loop by |size|.
  uint64_t remaining[kMaxDepth + 1];
  int depth = 0;
  remaining[0] = 1;
  size_t pos = 0;
  while (true) {
    while (remaining[depth] == 0) {
      if (depth == 0)
        return pos;
      --depth;
    }
    --remaining[depth];
    if (pos >= size)
      return 0;
    const unsigned char byte = data[pos++];
    const size_t left = size - pos;
    uint64_t skip = 0;        // payload bytes after the header
    uint64_t elements = 0;    // objects a container holds
    bool container = false;
    // Width of a length or count that follows the type byte.
    size_t width = 0;
    if (byte <= 0x7f || byte >= 0xe0 || byte == 0xc0 || byte == 0xc2 ||
        byte == 0xc3) {
      // fixint, nil, false, true: the byte is the whole object.
    } else if (byte <= 0x8f) {
      container = true;
      elements = 2u * (byte & 0x0f);
    } else if (byte <= 0x9f) {
      container = true;
      elements = byte & 0x0f;
    } else if (byte <= 0xbf) {
      skip = byte & 0x1f;
    } else {
      switch (byte) {
        case 0xc4: case 0xd9: width = 1; break;              // bin8, str8
        case 0xc5: case 0xda: width = 2; break;              // bin16, str16
        case 0xc6: case 0xdb: width = 4; break;              // bin32, str32
        case 0xc7: width = 1; skip = 1; break;               // ext8 + type
        case 0xc8: width = 2; skip = 1; break;               // ext16 + type
        case 0xc9: width = 4; skip = 1; break;               // ext32 + type
        case 0xca: skip = 4; break;                          // float32
        case 0xcb: skip = 8; break;                          // float64
        case 0xcc: case 0xd0: skip = 1; break;               // uint8, int8
        case 0xcd: case 0xd1: skip = 2; break;               // 16 bits
        case 0xce: case 0xd2: skip = 4; break;               // 32 bits
        case 0xcf: case 0xd3: skip = 8; break;               // 64 bits
        case 0xd4: skip = 2; break;                          // fixext1
        case 0xd5: skip = 3; break;                          // fixext2
        case 0xd6: skip = 5; break;                          // fixext4
        case 0xd7: skip = 9; break;                          // fixext8
        case 0xd8: skip = 17; break;                         // fixext16
        case 0xdc: container = true; width = 2; break;       // array16
        case 0xdd: container = true; width = 4; break;       // array32
        case 0xde: container = true; width = 2; break;       // map16
        case 0xdf: container = true; width = 4; break;       // map32
        default: return 0;                                   // 0xc1: unused
      }
    }
    if (width) {
      if (left < width)
        return 0;
      const uint64_t length = ReadBigEndian(data + pos, width);
      pos += width;
      if (container)
        elements = byte >= 0xde ? 2 * length : length;
      else
        skip += length;
    }
    if (skip > size - pos)
      return 0;
    pos += static_cast<size_t>(skip);
    if (container && elements) {
      if (elements > size - pos || depth == kMaxDepth)
        return 0;
      remaining[++depth] = elements;
    }
  }
}

std::string EventPayloadJson(std::string_view event,
                             const std::vector<std::string>& breadcrumb_files) {
  std::string event_json;
  {
    MessagePackReader reader(event.data(), event.size());
    const msgpack_object* root;
    if (reader.Next(&root) && root->type == MSGPACK_OBJECT_MAP)
      event_json = MpackToJsonString(*root);
  }
  if (event_json.size() < 2)
    event_json = "{}";

  // std::string compares its bytes as unsigned values.
  const auto older = [](const Breadcrumb& a, const Breadcrumb& b) {
    return a.timestamp < b.timestamp;
  };
  // Keeps the newest kMaxBreadcrumbs of |kept| from index |first| on. No
  // file can place more than that among the newest kMaxBreadcrumbs overall,
  // so the result is the same as with all of them kept.
  const auto prune = [&older](std::vector<Breadcrumb>* kept, size_t first) {
    if (kept->size() - first <= kMaxBreadcrumbs)
      return;
    const auto begin = kept->begin() + static_cast<ptrdiff_t>(first);
    std::nth_element(begin, kept->end() - kMaxBreadcrumbs, kept->end(), older);
    kept->erase(begin, kept->end() - kMaxBreadcrumbs);
  };

  std::vector<Breadcrumb> breadcrumbs;
  size_t limit = 0;
  for (size_t file = 0; file < breadcrumb_files.size(); ++file) {
    const std::string& content = breadcrumb_files[file];
    MessagePackReader reader(content.data(), content.size());
    const msgpack_object* object;
    const size_t first = breadcrumbs.size();
    size_t found = 0;
    // Ends at the end of the content or at the first object that does not
    // parse; each object read moves the reader on by at least one byte.
    while (reader.Next(&object)) {
      breadcrumbs.push_back({TimestampOf(*object), file, reader.object_offset(),
                             reader.object_size()});
      ++found;
      if (breadcrumbs.size() - first >= 2 * kMaxBreadcrumbs)
        prune(&breadcrumbs, first);
    }
    prune(&breadcrumbs, first);
    limit = std::max(limit, found);
  }
  limit = std::min(limit, kMaxBreadcrumbs);
  std::stable_sort(breadcrumbs.begin(), breadcrumbs.end(), older);

  std::string breadcrumbs_json;
  for (size_t i = breadcrumbs.size() - std::min(limit, breadcrumbs.size());
       i < breadcrumbs.size();
       ++i) {
    const Breadcrumb& breadcrumb = breadcrumbs[i];
    MessagePackReader reader(
        breadcrumb_files[breadcrumb.file].data() + breadcrumb.offset,
        breadcrumb.size);
    const msgpack_object* object;
    if (!reader.Next(&object))
      continue;  // parsed once already; cannot happen
    const std::string json = MpackToJsonString(*object);
    if (json.empty())
      continue;
    if (!breadcrumbs_json.empty())
      breadcrumbs_json.push_back(',');
    breadcrumbs_json.append(json);
  }

  // The event's members without its braces, then the breadcrumbs.
  const std::string_view members =
      std::string_view(event_json).substr(1, event_json.size() - 2);
  std::string payload = "{";
  payload.append(members);
  if (!members.empty())
    payload.push_back(',');
  payload.append("\"breadcrumbs\":[");
  payload.append(breadcrumbs_json);
  payload.append("]}");
  return payload;
}

}  // namespace wrenfold
