// Copyright 2026 The Wrenfold Authors
//
// Reading an upload request back, for the collection server fixture and the
// tests that inspect what it recorded: gzip inflation and the split of a
// multipart/form-data body into its parts. Written from the HTTP and MIME
// standards, independently of the code that builds such bodies.

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_MULTIPART_PARTS_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_MULTIPART_PARTS_H_

#include <zlib.h>

#include <string>
#include <vector>

namespace wrenfold {
namespace test {

// Inflates a complete gzip member. False for anything else (a truncated or
// damaged stream, trailing bytes) or when the result exceeds |max_size|.
inline bool GunzipString(const std::string& compressed,
                         std::string* out,
                         size_t max_size = size_t{1} << 32) {
  out->clear();
  z_stream stream = {};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return false;
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    char buffer[65536];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    out->append(buffer, sizeof(buffer) - stream.avail_out);
    if (out->size() > max_size)
      result = Z_MEM_ERROR;
    if (result == Z_BUF_ERROR && stream.avail_in == 0)
      break;  // truncated
  }
  const bool ok = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return ok;
}

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;      // as written between the quotes (still encoded)
  bool has_filename = false;
  std::string filename;  // likewise
  std::string headers;   // every header line of the part, CR LF separated
  std::string data;
};

// Splits |body| at "--" + |boundary| lines. False when the body does not
// start with the first boundary, a part lacks its blank line, or the closing
// boundary "--boundary--" CR LF does not end the body.
inline bool ParseMultipart(const std::string& body,
                           const std::string& boundary,
                           std::vector<FormPart>* parts) {
  parts->clear();
  const std::string first = "--" + boundary + "\r\n";
  const std::string separator = "\r\n--" + boundary;
  if (body.compare(0, first.size(), first) != 0) {
    // An empty form is only the closing line.
    return body == "--" + boundary + "--\r\n";
  }
  size_t at = first.size();
  while (true) {
    const size_t blank = body.find("\r\n\r\n", at);
    if (blank == std::string::npos)
      return false;
    FormPart part;
    part.headers = body.substr(at, blank - at);
    const size_t data_start = blank + 4;
    const size_t data_end = body.find(separator, data_start);
    if (data_end == std::string::npos)
      return false;
    part.data = body.substr(data_start, data_end - data_start);

    static const std::string kName = "; name=\"";
    static const std::string kFilename = "; filename=\"";
    const size_t name = part.headers.find(kName);
    if (name != std::string::npos) {
      const size_t end = part.headers.find('"', name + kName.size());
      part.name = part.headers.substr(name + kName.size(),
                                      end - name - kName.size());
    }
    const size_t filename = part.headers.find(kFilename);
    if (filename != std::string::npos) {
      const size_t end = part.headers.find('"', filename + kFilename.size());
      part.has_filename = true;
      part.filename = part.headers.substr(
          filename + kFilename.size(), end - filename - kFilename.size());
    }
    parts->push_back(part);

    at = data_end + separator.size();
    if (body.compare(at, 4, "--\r\n") == 0)
      return at + 4 == body.size();
    if (body.compare(at, 2, "\r\n") != 0)
      return false;
    at += 2;
  }
}

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_MULTIPART_PARTS_H_
