// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_NET_HTTP_TRANSPORT_H_
#define WRENFOLD_UTIL_NET_HTTP_TRANSPORT_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "util/net/http_body.h"
#include "util/net/http_headers.h"

namespace wrenfold {

namespace internal {
class Libcurl;
}  // namespace internal

// Sends one HTTP request synchronously and returns the response body. A
// transport is configured, executed once and destroyed.
class HTTPTransport {
 public:
  // The most of a response body that is accepted. A longer answer fails the
  // request: a collection server's answer is a short report ID, and whatever
  // it says is kept in memory, logged and stored.
  static constexpr size_t kMaxResponseBodySize = 64 * 1024;

  // The most of a response body that one log line shows.
  static constexpr size_t kMaxLoggedResponseSize = 1024;

  HTTPTransport(const HTTPTransport&) = delete;
  HTTPTransport& operator=(const HTTPTransport&) = delete;
  virtual ~HTTPTransport();

  // A new transport over the HTTP library, which is loaded at run time on the
  // first call in the process. Null (on every call) when it cannot be loaded.
  static std::unique_ptr<HTTPTransport> Create();

  // As Create(), over an already loaded library table; null when |libcurl|
  // is null.
  static std::unique_ptr<HTTPTransport> CreateWithLibcurl(
      const internal::Libcurl* libcurl);

  void SetURL(const std::string& url) { url_ = url; }
  // Empty leaves the library's own choice (the environment); "<empty>" turns
  // every proxy off; anything else is the proxy to use.
  void SetHTTPProxy(const std::string& http_proxy) { http_proxy_ = http_proxy; }
  void SetMethod(const std::string& method) { method_ = method; }
  // Replaces a header of the same name.
  void SetHeader(const std::string& header, const std::string& value);
  void SetBodyStream(std::unique_ptr<HTTPBodyStream> stream);
  // The limit for the whole transfer, in seconds.
  void SetTimeout(double timeout) { timeout_ = timeout; }
  void SetRootCACertificatePath(const base::FilePath& path) {
    root_ca_certificate_path_ = path;
  }

  // True when the server answered with status 200; |response_body| then holds
  // its answer (at most kMaxResponseBodySize bytes). On false it is empty and
  // one error line has been logged.
  virtual bool ExecuteSynchronously(std::string* response_body) = 0;

 protected:
  HTTPTransport();

  const std::string& url() const { return url_; }
  const std::string& http_proxy() const { return http_proxy_; }
  const std::string& method() const { return method_; }
  const base::FilePath& root_ca_certificate_path() const {
    return root_ca_certificate_path_;
  }
  const HTTPHeaders& headers() const { return headers_; }
  HTTPBodyStream* body_stream() const { return body_stream_.get(); }
  double timeout() const { return timeout_; }

 private:
  std::string url_;
  std::string http_proxy_;
  std::string method_;
  base::FilePath root_ca_certificate_path_;
  HTTPHeaders headers_;
  std::unique_ptr<HTTPBodyStream> body_stream_;
  double timeout_;
};

// Percent-encodes every byte of |string| other than ASCII letters, digits and
// "-_.~", as "%XX" with upper-case hexadecimal digits.
std::string URLEncode(const std::string& string);

// |url| without what may hold credentials: the user part and the password
// before the host, the query and the fragment. For log lines.
std::string URLForLogging(const std::string& url);

// At most |max_size| bytes of |text| for a log line, with control
// characters, bytes above 0x7e, backslashes and double quotes written as
// "\xNN", and "..." after a text that was cut.
std::string EscapeForLogging(const std::string& text, size_t max_size);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NET_HTTP_TRANSPORT_H_
