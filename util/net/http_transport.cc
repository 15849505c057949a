// Copyright 2026 The Wrenfold Authors

#include "util/net/http_transport.h"

#include <stdio.h>

#include <utility>

namespace wrenfold {

// Until its setters say otherwise, a new transport sends a POST with no headers and no body, under
// a 15-second limit for the transfer.
HTTPTransport::HTTPTransport()
    : url_(),
      http_proxy_(),
      method_("POST"),
      root_ca_certificate_path_(),
      headers_(),
      body_stream_(),
      timeout_(15.0) {}

HTTPTransport::~HTTPTransport() = default;

void HTTPTransport::SetHeader(const std::string& header,
                              const std::string& value) {
  // operator[] overwrites an existing value under the same name; names are compared as exact,
  // case-sensitive strings by the map's ordering.
  headers_[header] = value;
}

void HTTPTransport::SetBodyStream(std::unique_ptr<HTTPBodyStream> stream) {
  body_stream_ = std::move(stream);
}

std::string URLEncode(const std::string& string) {
  static constexpr char kSafeCharacters[] = "-_.~";
  std::string encoded;
  encoded.reserve(string.size());
  for (const char c : string) {
    // Only ASCII letters, digits and "-_.~" pass through unchanged; e.g. "a b/c" becomes
    // "a%20b%2Fc".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') ||
        (c != '\0' && std::string(kSafeCharacters).find(c) != std::string::npos)) {
      encoded += c;
    } else {
      // Four bytes hold "%", two upper-case hex digits and the NUL.
      char escape[4];
      snprintf(escape, sizeof(escape), "%%%02X", static_cast<unsigned char>(c));
      encoded += escape;
    }
  }
  return encoded;
}

std::string URLForLogging(const std::string& url) {
  // Only "scheme://host[:port]/path" is kept; an authority's user part ends
  // at its last '@', and the path ends at the first '?' or '#'.
  const size_t scheme_end = url.find("://");
  // Without "://", the whole URL is treated as authority and path, starting at offset 0.
  const size_t authority_start =
      scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t path_end = url.find_first_of("?#", authority_start);
  const std::string rest = url.substr(
      authority_start,
      path_end == std::string::npos ? std::string::npos
                                    : path_end - authority_start);
  const size_t authority_end = rest.find('/');
  const std::string authority = rest.substr(0, authority_end);
  const size_t at = authority.rfind('@');
  std::string result = url.substr(0, authority_start);
  // Taking the last '@' means an '@' within the user or password part leaves none of that part
  // behind.
  result += at == std::string::npos ? authority : authority.substr(at + 1);
  if (authority_end != std::string::npos)
    result += rest.substr(authority_end);
  return result;
}

std::string EscapeForLogging(const std::string& text, size_t max_size) {
  std::string escaped;
  // count is the smaller of the text's length and max_size; "..." is appended only when bytes were
  // cut, so a max_size of 0 yields just "..." for any non-empty text.
  const size_t count = text.size() < max_size ? text.size() : max_size;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '"') {
      // Five bytes hold "\x", two lower-case hex digits and the NUL; e.g. a newline becomes
      // "\x0a".
      char escape[5];
      snprintf(escape, sizeof(escape), "\\x%02x", c);
      escaped += escape;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  if (count < text.size())
    escaped += "...";
  return escaped;
}

}  // namespace wrenfold
