// Copyright 2026 The Wrenfold Authors

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "util/misc/product_version.h"
#include "util/net/http_transport.h"
#include "util/net/libcurl.h"
#include "util/stdlib/string_number_conversion.h"

namespace wrenfold {

namespace {

using namespace internal::curl;  // NOLINT: the library's own names
using internal::Libcurl;

constexpr char kProductName[] = "Wrenfold";
constexpr char kBuildArchitecture[] = "x86_64";

std::string CurlErrorMessage(const Libcurl* libcurl,
                             CURLcode code,
                             const std::string& base) {
  char text[512];
  snprintf(text, sizeof(text), "%s: %s (%d)", base.c_str(),
           libcurl->curl_easy_strerror(code), code);
  return text;
}

std::string UserAgent(const Libcurl* libcurl) {
  std::string user_agent = std::string(kProductName) + "/" + kProductVersion +
                           " " + libcurl->curl_version();
  utsname os;
  if (uname(&os) != 0) {
    PLOG(WARNING) << "uname";
    return user_agent;
  }
  user_agent += std::string(" ") + os.sysname + "/" + os.release + " (" +
                kBuildArchitecture;
  if (strcmp(os.machine, kBuildArchitecture) != 0)
    user_agent += std::string("; ") + os.machine;
  user_agent += ")";
  return user_agent;
}

class HTTPTransportLibcurl final : public HTTPTransport {
 public:
  explicit HTTPTransportLibcurl(const Libcurl* libcurl) : libcurl_(libcurl) {}
  HTTPTransportLibcurl(const HTTPTransportLibcurl&) = delete;
  HTTPTransportLibcurl& operator=(const HTTPTransportLibcurl&) = delete;
  ~HTTPTransportLibcurl() override = default;

  bool ExecuteSynchronously(std::string* response_body) override;

 private:
  // Frees the handle and the header list however the request ends.
  class ScopedRequest {
   public:
    explicit ScopedRequest(const Libcurl* libcurl) : libcurl_(libcurl) {}
    ~ScopedRequest() {
      if (headers)
        libcurl_->curl_slist_free_all(headers);
      if (curl)
        libcurl_->curl_easy_cleanup(curl);
    }
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;

   private:
    const Libcurl* libcurl_;
  };

  static size_t ReadRequestBody(char* buffer,
                                size_t size,
                                size_t nitems,
                                void* userdata);
  static size_t WriteResponseBody(char* buffer,
                                  size_t size,
                                  size_t nitems,
                                  void* userdata);

  // Where WriteResponseBody puts the answer.
  struct ResponseSink {
    std::string* body;
    bool too_long;
  };

  // Appends "name: value" to the header list; false after one log line.
  bool AppendHeader(ScopedRequest* request, const std::string& line);

  const Libcurl* libcurl_;  // weak, lives for the process
};

bool HTTPTransportLibcurl::AppendHeader(ScopedRequest* request,
                                        const std::string& line) {
  curl_slist* const headers =
      libcurl_->curl_slist_append(request->headers, line.c_str());
  if (!headers) {
    LOG(ERROR) << "curl_slist_append";
    return false;
  }
  request->headers = headers;
  return true;
}

bool HTTPTransportLibcurl::ExecuteSynchronously(std::string* response_body) {
  response_body->clear();

  const CURLcode global_init = libcurl_->GlobalInitOnce();
  if (global_init != CURLE_OK) {
    LOG(ERROR) << CurlErrorMessage(libcurl_, global_init, "curl_global_init");
    return false;
  }

  ScopedRequest request(libcurl_);
  request.curl = libcurl_->curl_easy_init();
  if (!request.curl) {
    LOG(ERROR) << "curl_easy_init";
    return false;
  }
  CURL* const curl = request.curl;

#define TRY_CURL_EASY_SETOPT(option, parameter)                             \
  do {                                                                      \
    const CURLcode code =                                                   \
        libcurl_->curl_easy_setopt(curl, option, parameter);                \
    if (code != CURLE_OK) {                                                 \
      LOG(ERROR) << CurlErrorMessage(libcurl_, code, "curl_easy_setopt");   \
      return false;                                                         \
    }                                                                       \
  } while (false)

  // The upload thread is one of several: the library must not use signals
  // for name-lookup time-outs (SIGALRM with a long jump out of another
  // thread's context) nor change the process-wide SIGPIPE action.
  TRY_CURL_EASY_SETOPT(CURLOPT_NOSIGNAL, 1L);

  // Only http and https, also for a URL that names another scheme. Libraries
  // older than the text form of the option take the bit mask.
  {
    CURLcode code =
        libcurl_->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (code == CURLE_UNKNOWN_OPTION) {
      code = libcurl_->curl_easy_setopt(curl, CURLOPT_PROTOCOLS,
                                        CURLPROTO_HTTP | CURLPROTO_HTTPS);
    }
    if (code != CURLE_OK) {
      LOG(ERROR) << CurlErrorMessage(libcurl_, code, "curl_easy_setopt");
      return false;
    }
  }

  const std::string user_agent = UserAgent(libcurl_);
  TRY_CURL_EASY_SETOPT(CURLOPT_USERAGENT, user_agent.c_str());
  // Every encoding the library can decode; what it decodes is still held to
  // kMaxResponseBodySize by WriteResponseBody.
  TRY_CURL_EASY_SETOPT(CURLOPT_ACCEPT_ENCODING, "");
  TRY_CURL_EASY_SETOPT(CURLOPT_URL, url().c_str());
  if (!root_ca_certificate_path().empty()) {
    TRY_CURL_EASY_SETOPT(CURLOPT_CAINFO,
                         root_ca_certificate_path().value().c_str());
  }
  TRY_CURL_EASY_SETOPT(CURLOPT_TIMEOUT_MS,
                       static_cast<long>(timeout() * 1000));

  // A valid Content-Length header becomes the body size instead of a line;
  // without one the body is sent chunked.
  bool chunked = true;
  size_t content_length = 0;
  for (const auto& [name, value] : headers()) {
    if (name == kContentLength) {
      unsigned long length;
      if (StringToNumber(value, &length)) {
        content_length = length;
        chunked = false;
      }
      continue;
    }
    if (!AppendHeader(&request, name + ": " + value))
      return false;
  }

  if (method() == "POST") {
    TRY_CURL_EASY_SETOPT(CURLOPT_POST, 1L);
    // An empty Expect keeps the library from waiting for an interim answer
    // before it sends the body.
    if (!AppendHeader(&request, "Expect:"))
      return false;
    if (chunked) {
      if (!AppendHeader(&request, "Transfer-Encoding: chunked"))
        return false;
    } else if (content_length >
               static_cast<size_t>(std::numeric_limits<curl_off_t>::max())) {
      LOG(ERROR) << "Content-Length " << content_length << " too large";
      return false;
    } else {
      TRY_CURL_EASY_SETOPT(CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(content_length));
    }
  } else if (method() != "GET") {
    TRY_CURL_EASY_SETOPT(CURLOPT_CUSTOMREQUEST, method().c_str());
  }

  TRY_CURL_EASY_SETOPT(CURLOPT_HTTPHEADER, request.headers);
  TRY_CURL_EASY_SETOPT(CURLOPT_READFUNCTION,
                       static_cast<ReadCallback>(ReadRequestBody));
  TRY_CURL_EASY_SETOPT(CURLOPT_READDATA, this);
  TRY_CURL_EASY_SETOPT(CURLOPT_WRITEFUNCTION,
                       static_cast<WriteCallback>(WriteResponseBody));
  ResponseSink sink = {response_body, false};
  TRY_CURL_EASY_SETOPT(CURLOPT_WRITEDATA, &sink);

  if (!http_proxy().empty()) {
    TRY_CURL_EASY_SETOPT(
        CURLOPT_PROXY,
        http_proxy() == "<empty>" ? "" : http_proxy().c_str());
  }

#undef TRY_CURL_EASY_SETOPT

  const CURLcode perform = libcurl_->curl_easy_perform(curl);
  if (perform != CURLE_OK) {
    if (sink.too_long) {
      LOG(ERROR) << "curl_easy_perform: response body longer than "
                 << kMaxResponseBodySize << " bytes";
    } else {
      LOG(ERROR) << CurlErrorMessage(libcurl_, perform, "curl_easy_perform");
    }
    response_body->clear();
    return false;
  }

  long status;
  const CURLcode getinfo =
      libcurl_->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (getinfo != CURLE_OK) {
    LOG(ERROR) << CurlErrorMessage(libcurl_, getinfo, "curl_easy_getinfo");
    response_body->clear();
    return false;
  }

  if (status != 200) {
    // The server's text is outside input: shortened and escaped.
    LOG(ERROR) << "HTTP status " << status << ", response = \""
               << EscapeForLogging(*response_body, kMaxLoggedResponseSize)
               << "\"";
    response_body->clear();
    return false;
  }
  return true;
}

// static
size_t HTTPTransportLibcurl::ReadRequestBody(char* buffer,
                                             size_t size,
                                             size_t nitems,
                                             void* userdata) {
  HTTPTransportLibcurl* const self =
      static_cast<HTTPTransportLibcurl*>(userdata);
  size_t length;
  if (__builtin_mul_overflow(size, nitems, &length))
    length = std::numeric_limits<int64_t>::max();
  if (!self->body_stream())
    return 0;
  const FileOperationResult result = self->body_stream()->GetBytesBuffer(
      reinterpret_cast<uint8_t*>(buffer), length);
  if (result < 0)
    return CURL_READFUNC_ABORT;
  return static_cast<size_t>(result);
}

// static
size_t HTTPTransportLibcurl::WriteResponseBody(char* buffer,
                                               size_t size,
                                               size_t nitems,
                                               void* userdata) {
  ResponseSink* const sink = static_cast<ResponseSink*>(userdata);
  size_t length;
  if (__builtin_mul_overflow(size, nitems, &length) ||
      length > kMaxResponseBodySize - sink->body->size()) {
    // Refusing the bytes fails the transfer, which the caller logs.
    sink->too_long = true;
    return 0;
  }
  sink->body->append(buffer, length);
  return length;
}

}  // namespace

// static
std::unique_ptr<HTTPTransport> HTTPTransport::Create() {
  return CreateWithLibcurl(Libcurl::Get());
}

// static
std::unique_ptr<HTTPTransport> HTTPTransport::CreateWithLibcurl(
    const internal::Libcurl* libcurl) {
  if (!libcurl)
    return nullptr;
  return std::make_unique<HTTPTransportLibcurl>(libcurl);
}

}  // namespace wrenfold
