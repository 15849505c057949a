// Copyright 2026 The Wrenfold Authors
//
// The transport against the collection server fixture, a real HTTP/1.1
// server on 127.0.0.1 in its own process.

#include "util/net/http_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/net/http_body.h"
#include "util/net/libcurl.h"
#include "util/test_support/collection_server.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Messages of |lines| that contain |part|.
std::vector<std::string> With(const std::vector<std::string>& lines,
                              const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos)
      found.push_back(line);
  }
  return found;
}

std::unique_ptr<HTTPTransport> Transport(const std::string& url,
                                         const std::string& body) {
  std::unique_ptr<HTTPTransport> transport = HTTPTransport::Create();
  if (!transport)
    return nullptr;
  transport->SetURL(url);
  transport->SetBodyStream(std::make_unique<StringHTTPBodyStream>(body));
  // Proxies from the environment must not take the request elsewhere.
  transport->SetHTTPProxy("<empty>");
  return transport;
}

// A POST without a length is sent chunked with the user agent and no
// Content-Length or Expect; a valid Content-Length header gives the length
// instead, an invalid one is dropped.
TEST(HTTPTransport, RequestShape) {
  CollectionServer server;
  ASSERT_TRUE(server.started());
  const std::string body(100000, 'b');

  struct Case {
    const char* content_length;  // header value, or null for none
    bool chunked;
  };
  const Case cases[] = {{nullptr, true}, {"100000", false}, {"abc", true}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_length ? c.content_length : "none");
    auto transport = Transport(server.URL("/submit?a=1&b=%20"), body);
    ASSERT_TRUE(transport);
    transport->SetHeader("X-Test", "value");
    if (c.content_length)
      transport->SetHeader("Content-Length", c.content_length);
    std::string response;
    ASSERT_TRUE(transport->ExecuteSynchronously(&response));
    ++number;
    EXPECT_EQ(response, "report-" + std::to_string(number));

    const CollectionServer::Request request = server.GetRequest(number);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/submit");
    EXPECT_EQ(request.query, "a=1&b=%20");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.headers.at("x-test"), "value");
    EXPECT_EQ(request.headers.count("expect"), 0u);
    EXPECT_THAT(request.headers.at("user-agent"),
                testing::MatchesRegex("Wrenfold/0\\.8\\.0 .*libcurl/.* "
                                      "Linux/[^ ]+ \\(x86_64\\)"));
    if (c.chunked) {
      EXPECT_EQ(request.headers.at("transfer-encoding"), "chunked");
      EXPECT_EQ(request.headers.count("content-length"), 0u);
    } else {
      EXPECT_EQ(request.headers.count("transfer-encoding"), 0u);
      EXPECT_EQ(request.headers.at("content-length"), "100000");
    }
  }
}

// Every failure returns false with an empty response after one error line;
// what the server says is logged at most about 1 KiB long, escaped.
TEST(HTTPTransport, FailuresAndHostileAnswers) {
  CollectionServer server;
  ASSERT_TRUE(server.started());
  struct Case {
    const char* answer;
    double timeout;
    const char* url_path;  // appended to the server's URL, or a whole URL
    bool ok;
    size_t response_size;  // when ok
    const char* log;       // part of the one error line
  };
  const Case cases[] = {
      {"500", 15, "/s", false, 0, "HTTP status 500, response = \"server error\\x0a\""},
      {"hostile", 15, "/s", false, 0, "HTTP status 500, response = \""},
      {"oversized 65536", 15, "/s", true, 65536, nullptr},
      {"oversized 65537", 15, "/s", false, 0,
       "curl_easy_perform: response body longer than 65536 bytes"},
      {"gzipbomb", 15, "/s", false, 0,
       "curl_easy_perform: response body longer than 65536 bytes"},
      {"slow 3", 1, "/s", false, 0, "curl_easy_perform: "},
      {"reset", 15, "/s", false, 0, "curl_easy_perform: "},
      // Only http and https: nothing is read from the file system.
      {"200", 15, "file:///etc/passwd", false, 0, "curl_easy_perform: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    server.SetAnswer(c.answer);
    const std::string url = c.url_path[0] == '/' ? server.URL(c.url_path)
                                                  : std::string(c.url_path);
    auto transport = Transport(url, std::string(300000, 'z'));
    ASSERT_TRUE(transport);
    transport->SetTimeout(c.timeout);
    std::string response = "stale";
    LogCapture capture;
    EXPECT_EQ(transport->ExecuteSynchronously(&response), c.ok);
    const std::vector<std::string> lines = capture.Messages();
    if (c.ok) {
      EXPECT_EQ(response.size(), c.response_size);
      EXPECT_TRUE(lines.empty()) << lines[0];
      continue;
    }
    EXPECT_TRUE(response.empty());
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_THAT(lines[0], HasSubstr(c.log));
    EXPECT_LT(lines[0].size(), 1024u * 4 + 200);
    for (char ch : lines[0])
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << static_cast<int>(ch);
    if (std::string(c.answer) == "hostile") {
      EXPECT_THAT(lines[0], HasSubstr("\\x1b[31m\\x22\\x0d\\x0a\\x01\\x7f"));
    }
  }
}

// A library that cannot be loaded: one "dlopen:" line per name tried and
// no transport.
TEST(HTTPTransport, LibraryMissing) {
  LogCapture capture;
  const std::vector<std::string> names = {
      "libwrenfold-absent-1.so", "libwrenfold-absent-2.so.4",
      "libwrenfold-absent-3.so.4", "libwrenfold-absent-4.so.4"};
  EXPECT_FALSE(internal::Libcurl::Load(names));
  EXPECT_FALSE(HTTPTransport::CreateWithLibcurl(nullptr));
  const std::vector<std::string> lines = capture.Messages();
  ASSERT_EQ(With(lines, "dlopen:").size(), 4u);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_THAT(lines[i], HasSubstr(names[i]));
  EXPECT_EQ(lines.size(), 4u);
}

// An https server whose certificate no trusted authority signed is refused;
// the same server is accepted once its certificate is given as the root.
// The server is OpenSSL's own test server on 127.0.0.1.
TEST(HTTPTransport, CertificatesAreChecked) {
  std::string ignored;
  if (!RunAndCapture("command -v openssl", &ignored))
    GTEST_SKIP() << "openssl is not installed";
  ScopedTempDir dir;
  const std::string key = dir.path().Append("key.pem").value();
  const std::string cert = dir.path().Append("cert.pem").value();
  ASSERT_TRUE(RunAndCapture("openssl req -x509 -newkey rsa:2048 -nodes "
                            "-subj /CN=127.0.0.1 -addext "
                            "subjectAltName=IP:127.0.0.1 -days 1 -keyout '" +
                                key + "' -out '" + cert + "' 2>/dev/null",
                            &ignored));
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t server = fork();
  if (server == 0) {
    dup2(out[1], STDOUT_FILENO);
    execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
           cert.c_str(), "-key", key.c_str(), "-www", nullptr);
    _exit(127);
  }
  close(out[1]);
  // The server ends with the test, however the test ends.
  struct EndsServer {
    pid_t pid;
    ~EndsServer() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } ends_server{server};
  ScopedFileHandle server_out(out[0]);
  std::string banner;
  int port = 0;
  pollfd fd = {server_out.get(), POLLIN, 0};
  while (banner.find('\n', banner.find("ACCEPT")) == std::string::npos &&
         poll(&fd, 1, 10000) > 0) {
    char buffer[256];
    const ssize_t n = read(server_out.get(), buffer, sizeof(buffer));
    if (n <= 0)
      break;
    banner.append(buffer, static_cast<size_t>(n));
  }
  const size_t accept = banner.find("ACCEPT 127.0.0.1:");
  if (accept != std::string::npos)
    port = atoi(banner.c_str() + accept + 17);
  EXPECT_GT(port, 0) << banner;

  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    auto transport = HTTPTransport::Create();
    ASSERT_TRUE(transport);
    transport->SetURL("https://127.0.0.1:" + std::to_string(port) + "/");
    transport->SetMethod("GET");
    transport->SetHTTPProxy("<empty>");
    if (trusted)
      transport->SetRootCACertificatePath(base::FilePath(cert));
    std::string response;
    LogCapture capture;
    EXPECT_EQ(transport->ExecuteSynchronously(&response), trusted);
    const std::vector<std::string> lines = capture.Messages();
    if (!trusted) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines[0], HasSubstr("curl_easy_perform: "));
      EXPECT_THAT(lines[0], HasSubstr("(60)"));  // the peer's certificate
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_FALSE(response.empty());
    }
  }
}

TEST(HTTPTransport, URLEncode) {
  EXPECT_EQ(URLEncode("a b/\xc3\xbc"), "a%20b%2F%C3%BC");
  EXPECT_EQ(URLEncode("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(URLEncode(std::string("\0&=?", 4)), "%00%26%3D%3F");
}

// What may hold credentials never reaches a log line.
TEST(HTTPTransport, LoggedURLAndText) {
  const struct {
    const char* url;
    const char* logged;
  } urls[] = {
      {"https://user:secret@host:8443/path/x?token=abc#f",
       "https://host:8443/path/x"},
      {"http://host", "http://host"},
      {"http://a@b@host/p?q", "http://host/p"},
      {"host/p?key=1", "host/p"},
  };
  for (const auto& c : urls)
    EXPECT_EQ(URLForLogging(c.url), c.logged) << c.url;

  EXPECT_EQ(EscapeForLogging("ok \"\\\n\x1b\xff", 100),
            "ok \\x22\\x5c\\x0a\\x1b\\xff");
  EXPECT_EQ(EscapeForLogging(std::string(10, 'a'), 4), "aaaa...");
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
