// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_NET_HTTP_HEADERS_H_
#define WRENFOLD_UTIL_NET_HTTP_HEADERS_H_

#include <map>
#include <string>

namespace wrenfold {

// Request headers by name.
using HTTPHeaders = std::map<std::string, std::string>;

constexpr char kContentType[] = "Content-Type";
constexpr char kContentLength[] = "Content-Length";
constexpr char kContentEncoding[] = "Content-Encoding";

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NET_HTTP_HEADERS_H_
