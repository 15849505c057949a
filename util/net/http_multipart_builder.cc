// Copyright 2026 The Wrenfold Authors

#include "util/net/http_multipart_builder.h"

#include <stdio.h>

#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/rand_util.h"
#include "util/net/http_body_gzip.h"

namespace wrenfold {

namespace {

constexpr char kCRLF[] = "\r\n";
// The first pair ends the last header line; the second is the blank line that separates a part's
// headers from its content.
constexpr char kBoundaryCRLF[] = "\r\n\r\n";

std::string GenerateBoundaryString() {
  // Random enough that no field value or file is likely to contain it; the
  // form does not escape values, so the boundary is what keeps parts apart.
  static constexpr char kCharacters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string boundary = "---MultipartBoundary-";
  // RandInt(0, 61) picks indexes 0 through 61, the 62 characters of kCharacters, giving 32 random
  // characters between the fixed prefix and suffix.
  for (int i = 0; i < 32; ++i)
    boundary += kCharacters[base::RandInt(0, 61)];
  boundary += "---";
  return boundary;
}

// "--boundary" CR LF "Content-Disposition: form-data; name="NAME"".
std::string GetFormDataBoundary(const std::string& boundary,
                                const std::string& name) {
  return "--" + boundary + kCRLF +
         "Content-Disposition: form-data; name=\"" + name + "\"";
}

void AssertSafeMIMEType(const std::string& string) {
  // Any byte outside ASCII letters, digits and "/._+-" fails the CHECK and ends the process, so a
  // content type can hold no line break, quote or semicolon.
  for (const char c : string) {
    CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' ||
          c == '+' || c == '-');
  }
}

}  // namespace

std::string EncodeMIMEField(const std::string& name) {
  std::string encoded;
  encoded.reserve(name.size());
  for (const char c : name) {
    if (c == '\n' || c == '\r' || c == '"' || c == '%') {
      // Four bytes hold "%", two lower-case hex digits and the terminating NUL; e.g. '"' becomes
      // "%22" and '\r' becomes "%0d".
      char escape[4];
      snprintf(escape, sizeof(escape), "%%%02x",
               static_cast<unsigned char>(c));
      encoded += escape;
    } else {
      encoded += c;
    }
  }
  return encoded;
}

HTTPMultipartBuilder::HTTPMultipartBuilder()
    : boundary_(GenerateBoundaryString()),
      form_data_(),
      file_attachments_(),
      gzip_enabled_(false) {}

HTTPMultipartBuilder::~HTTPMultipartBuilder() = default;

void HTTPMultipartBuilder::SetFormData(const std::string& key,
                                       const std::string& value) {
  EraseKey(key);
  form_data_[key] = value;
}

void HTTPMultipartBuilder::SetFileAttachment(
    const std::string& key,
    const std::string& upload_file_name,
    FileReaderInterface* reader,
    const std::string& content_type) {
  // A key lives in only one of the two maps, so a later call of either kind replaces the earlier
  // entry.
  EraseKey(key);
  FileAttachment attachment;
  // The file name is encoded here, once. Keys stay raw in both maps and are encoded only when the
  // body is built, so part order follows the raw keys.
  attachment.filename = EncodeMIMEField(upload_file_name);
  attachment.reader = reader;
  if (content_type.empty()) {
    attachment.content_type = "application/octet-stream";
  } else {
    AssertSafeMIMEType(content_type);
    attachment.content_type = content_type;
  }
  file_attachments_[key] = std::move(attachment);
}

std::unique_ptr<HTTPBodyStream> HTTPMultipartBuilder::GetBodyStream() {
  CompositeHTTPBodyStream::PartsList parts;
  // Each call builds a fresh set of parts from the current fields and attachments. A field part is
  // its header, the blank line, the value unencoded, and the CRLF that ends the value before the
  // next delimiter.
  for (const auto& [name, value] : form_data_) {
    parts.push_back(std::make_unique<StringHTTPBodyStream>(
        GetFormDataBoundary(boundary_, EncodeMIMEField(name)) +
        kBoundaryCRLF + value + kCRLF));
  }
  for (const auto& [name, attachment] : file_attachments_) {
    // Each attachment becomes three streams: its header with the encoded file name, the reader's
    // content from wherever the reader currently stands, and the CRLF before the next delimiter.
    parts.push_back(std::make_unique<StringHTTPBodyStream>(
        GetFormDataBoundary(boundary_, EncodeMIMEField(name)) +
        "; filename=\"" + attachment.filename + "\"" + kBoundaryCRLF));
    parts.push_back(
        std::make_unique<FileReaderHTTPBodyStream>(attachment.reader));
    parts.push_back(std::make_unique<StringHTTPBodyStream>(kCRLF));
  }
  // The closing delimiter is the boundary with "--" on both sides; with nothing set, the body is
  // only this line.
  parts.push_back(
      std::make_unique<StringHTTPBodyStream>("--" + boundary_ + "--" + kCRLF));

  auto composite = std::make_unique<CompositeHTTPBodyStream>(std::move(parts));
  // Compression wraps the whole composite, so the boundaries and part headers are compressed too;
  // PopulateContentHeaders sets Content-Encoding from the same flag.
  if (gzip_enabled_)
    return std::make_unique<GzipHTTPBodyStream>(std::move(composite));
  return composite;
}

void HTTPMultipartBuilder::PopulateContentHeaders(
    HTTPHeaders* http_headers) const {
  (*http_headers)[kContentType] =
      "multipart/form-data; boundary=" + boundary_;
  // With gzip off, any Content-Encoding entry already in the map is left as it is.
  if (gzip_enabled_)
    (*http_headers)[kContentEncoding] = "gzip";
}

void HTTPMultipartBuilder::EraseKey(const std::string& key) {
  form_data_.erase(key);
  file_attachments_.erase(key);
}

}  // namespace wrenfold
