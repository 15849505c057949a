// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_NET_LIBCURL_H_
#define WRENFOLD_UTIL_NET_LIBCURL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wrenfold {
namespace internal {

// The HTTP library is loaded at run time and never linked, so its
// declarations are kept here: only the few entry points, options and codes
// that the transport uses, with the library's published numbers. The option
// number also fixes the argument type that the variadic setter reads: below
// 10000 a long, from 10000 a pointer, from 20000 a function pointer, from
// 30000 a 64-bit offset.
namespace curl {

using CURL = void;
using CURLcode = int;
using CURLoption = int;
using CURLINFO = int;
using curl_off_t = int64_t;

struct curl_slist;

constexpr CURLcode CURLE_OK = 0;
constexpr CURLcode CURLE_UNKNOWN_OPTION = 48;

constexpr long CURL_GLOBAL_DEFAULT = 3;
constexpr size_t CURL_READFUNC_ABORT = 0x10000000;

constexpr CURLoption CURLOPT_WRITEDATA = 10001;
constexpr CURLoption CURLOPT_URL = 10002;
constexpr CURLoption CURLOPT_PROXY = 10004;
constexpr CURLoption CURLOPT_READDATA = 10009;
constexpr CURLoption CURLOPT_WRITEFUNCTION = 20011;
constexpr CURLoption CURLOPT_READFUNCTION = 20012;
constexpr CURLoption CURLOPT_USERAGENT = 10018;
constexpr CURLoption CURLOPT_HTTPHEADER = 10023;
constexpr CURLoption CURLOPT_CUSTOMREQUEST = 10036;
constexpr CURLoption CURLOPT_POST = 47;
constexpr CURLoption CURLOPT_CAINFO = 10065;
constexpr CURLoption CURLOPT_NOSIGNAL = 99;
constexpr CURLoption CURLOPT_ACCEPT_ENCODING = 10102;
constexpr CURLoption CURLOPT_TIMEOUT_MS = 155;
constexpr CURLoption CURLOPT_PROTOCOLS = 181;
constexpr CURLoption CURLOPT_POSTFIELDSIZE_LARGE = 30120;
constexpr CURLoption CURLOPT_PROTOCOLS_STR = 10318;

constexpr long CURLPROTO_HTTP = 1 << 0;
constexpr long CURLPROTO_HTTPS = 1 << 1;

constexpr CURLINFO CURLINFO_RESPONSE_CODE = 0x200002;

using ReadCallback = size_t (*)(char*, size_t, size_t, void*);
using WriteCallback = size_t (*)(char*, size_t, size_t, void*);

}  // namespace curl

// The table of the library's entry points, in the order in which they are
// looked up. It is filled once and the library is never unloaded.
class Libcurl {
 public:
  using EasyCleanup = void (*)(curl::CURL*);
  using EasyInit = curl::CURL* (*)();
  using EasyPerform = curl::CURLcode (*)(curl::CURL*);
  using EasyStrerror = const char* (*)(curl::CURLcode);
  using EasyGetinfo = curl::CURLcode (*)(curl::CURL*, curl::CURLINFO, ...);
  using EasySetopt = curl::CURLcode (*)(curl::CURL*, curl::CURLoption, ...);
  using GlobalInit = curl::CURLcode (*)(long);
  using SlistFreeAll = void (*)(curl::curl_slist*);
  using SlistAppend = curl::curl_slist* (*)(curl::curl_slist*, const char*);
  using Version = const char* (*)();

  // The names tried in order by Get().
  static const std::vector<std::string>& DefaultLibraryNames();

  // The process-wide table, loaded from DefaultLibraryNames() on the first
  // call (thread-safe); null on every call when that failed.
  static const Libcurl* Get();

  // Loads the first of |library_names| that opens and looks up every entry
  // point. When none opens, logs one "dlopen:" line per name; a missing
  // entry point logs one "dlsym:" line. Null on failure.
  static std::unique_ptr<Libcurl> Load(
      const std::vector<std::string>& library_names);

  // Runs curl_global_init once per process; its result is remembered.
  curl::CURLcode GlobalInitOnce() const;

  EasyCleanup curl_easy_cleanup = nullptr;
  EasyInit curl_easy_init = nullptr;
  EasyPerform curl_easy_perform = nullptr;
  EasyStrerror curl_easy_strerror = nullptr;
  EasyGetinfo curl_easy_getinfo = nullptr;
  EasySetopt curl_easy_setopt = nullptr;
  GlobalInit curl_global_init = nullptr;
  SlistFreeAll curl_slist_free_all = nullptr;
  SlistAppend curl_slist_append = nullptr;
  Version curl_version = nullptr;

 private:
  Libcurl() = default;

  mutable std::once_flag global_init_once_;
  mutable curl::CURLcode global_init_result_ = curl::CURLE_OK;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NET_LIBCURL_H_
