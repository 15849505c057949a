// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_COLLECTION_SERVER_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_COLLECTION_SERVER_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "util/test_support/multipart_parts.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {

// The collection server fixture (test/collection_server.cc) run as its own
// process on 127.0.0.1, for the duration of a test.
class CollectionServer {
 public:
  // One recorded request.
  struct Request {
    std::string method;
    std::string path;   // the target before any '?'
    std::string query;  // after the '?', empty without one
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;   // as received, de-chunked
  };

  // Starts the server; a failure is a test failure and leaves started()
  // false.
  CollectionServer();
  CollectionServer(const CollectionServer&) = delete;
  CollectionServer& operator=(const CollectionServer&) = delete;
  ~CollectionServer();

  bool started() const { return pid_ > 0; }
  int port() const { return port_; }

  // "http://127.0.0.1:PORT" followed by |path|.
  std::string URL(const std::string& path = "/submit") const;

  // How later requests are answered (see test/collection_server.cc).
  void SetAnswer(const std::string& answer);
  // Lets a request held by the answer "hold" be answered.
  void Release();

  // The number of requests recorded so far.
  int RequestCount() const;
  // Waits until at least |count| requests are recorded.
  bool WaitForRequests(int count, int seconds = 60) const;
  // Request |number|, counted from 1.
  Request GetRequest(int number) const;

  // The form of |request|: the body inflated when its Content-Encoding says
  // gzip, then split at the boundary its Content-Type names. False (after a
  // test failure) when either step fails.
  static bool DecodeForm(const Request& request, std::vector<FormPart>* parts);

 private:
  ScopedTempDir dir_;
  pid_t pid_;
  int port_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_COLLECTION_SERVER_H_
