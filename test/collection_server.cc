// Copyright 2026 The Wrenfold Authors
//
// A crash report collection server on 127.0.0.1 for tests and the demo. It
// speaks just enough HTTP/1.1 (one request per connection, bodies with a
// length or chunked), records every request and answers as it is told.
//
// Usage: collection_server --dir=DIR [--print]
//
// It binds an unused port and writes "port N" on standard output. Request N
// (counted from 1) is recorded as DIR/request-N.head (the request line and
// headers as received) and DIR/request-N.body (the body, de-chunked); the
// head file appears last, once both are complete.
//
// The answer to each request is read from the first line of DIR/answer at
// the time the request arrives (no file: "200"):
//   200 [ID]      status 200 with ID as body (default "report-N")
//   500           status 500
//   hostile       status 500 with 4 KiB of control characters and quotes
//   slow SECONDS  waits, then answers 200
//   hold          waits until DIR/release exists, then answers 200
//   reset         resets the connection once the head is read
//   oversized N   status 200 with a body of N bytes
//   gzipbomb      status 200, Content-Encoding gzip, 64 MiB of zeros
//                 compressed to a few KiB
// With --print, a summary of each request (fields and file parts of its
// form) goes to standard output.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/test_support/multipart_parts.h"

namespace {

constexpr size_t kMaxHeadSize = 64 * 1024;

std::string g_dir;
bool g_print = false;

bool FileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n =
        send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Buffered reading from the connection.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // Makes at least |count| bytes available; false at end of input.
  bool Fill(size_t count) {
    while (buffer_.size() - start_ < count) {
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  // Reads through the next CR LF (or "\r\n\r\n" with |head|); the result
  // excludes it.
  bool ReadUntil(const std::string& delimiter, size_t max, std::string* out) {
    while (true) {
      const size_t at = buffer_.find(delimiter, start_);
      if (at != std::string::npos) {
        *out = buffer_.substr(start_, at - start_);
        start_ = at + delimiter.size();
        Compact();
        return true;
      }
      if (buffer_.size() - start_ > max || !Fill(buffer_.size() - start_ + 1))
        return false;
    }
  }

  // Passes |count| bytes to |sink|.
  bool ReadExactly(size_t count, std::ofstream* sink) {
    while (count > 0) {
      if (buffer_.size() == start_ && !Fill(1))
        return false;
      const size_t take = std::min(count, buffer_.size() - start_);
      sink->write(buffer_.data() + start_, static_cast<std::streamsize>(take));
      start_ += take;
      count -= take;
      Compact();
    }
    return true;
  }

 private:
  void Compact() {
    if (start_ > 65536 || start_ == buffer_.size()) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
  }

  int fd_;
  std::string buffer_;
  size_t start_ = 0;
};

std::string HeaderValue(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon != name.size() ||
        strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) {
      continue;
    }
    size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ')
      ++value;
    return line.substr(value);
  }
  return std::string();
}

bool ReadBody(Connection* connection,
              const std::string& head,
              std::ofstream* sink) {
  if (strcasecmp(HeaderValue(head, "Transfer-Encoding").c_str(),
                 "chunked") == 0) {
    while (true) {
      std::string size_line;
      if (!connection->ReadUntil("\r\n", 1024, &size_line))
        return false;
      const size_t size = strtoul(size_line.c_str(), nullptr, 16);
      if (size == 0) {
        // Trailers up to the empty line.
        std::string trailer;
        do {
          if (!connection->ReadUntil("\r\n", kMaxHeadSize, &trailer))
            return false;
        } while (!trailer.empty());
        return true;
      }
      std::string crlf;
      if (!connection->ReadExactly(size, sink) ||
          !connection->ReadUntil("\r\n", 2, &crlf) || !crlf.empty()) {
        return false;
      }
    }
  }
  const std::string length = HeaderValue(head, "Content-Length");
  return connection->ReadExactly(
      length.empty() ? 0 : strtoull(length.c_str(), nullptr, 10), sink);
}

std::string GzipOfZeros(size_t size) {
  z_stream stream = {};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string zeros(1024 * 1024, '\0');
  std::string out;
  char buffer[65536];
  for (size_t done = 0; done <= size; done += zeros.size()) {
    const bool last = done + zeros.size() > size;
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof(buffer);
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof(buffer) - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

std::string Response(int status,
                     const std::string& body,
                     const std::string& extra_headers = std::string()) {
  return "HTTP/1.1 " + std::to_string(status) +
         (status == 200 ? " OK" : " Internal Server Error") +
         "\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra_headers +
         "Connection: close\r\n\r\n" + body;
}

void PrintSummary(int number, const std::string& head, const std::string& body_path) {
  std::ifstream file(body_path, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(file)),
                   std::istreambuf_iterator<char>());
  if (strcasecmp(HeaderValue(head, "Content-Encoding").c_str(), "gzip") == 0) {
    std::string inflated;
    if (!wrenfold::test::GunzipString(body, &inflated)) {
      printf("request %d: body is not valid gzip\n", number);
      return;
    }
    body.swap(inflated);
  }
  printf("request %d: %s\n", number, head.substr(0, head.find('\r')).c_str());
  printf("  User-Agent: %s\n", HeaderValue(head, "User-Agent").c_str());
  printf("  Content-Encoding: %s\n",
         HeaderValue(head, "Content-Encoding").c_str());
  const std::string type = HeaderValue(head, "Content-Type");
  const size_t boundary = type.find("boundary=");
  std::vector<wrenfold::test::FormPart> parts;
  if (boundary == std::string::npos ||
      !wrenfold::test::ParseMultipart(body, type.substr(boundary + 9), &parts)) {
    printf("  body is not a multipart form\n");
    return;
  }
  for (const wrenfold::test::FormPart& part : parts) {
    if (part.has_filename) {
      printf("  file  %s (%s, %zu bytes)\n", part.name.c_str(),
             part.filename.c_str(), part.data.size());
    } else {
      printf("  field %s = %s\n", part.name.c_str(), part.data.c_str());
    }
  }
}

void Serve(int fd, int number) {
  Connection connection(fd);
  std::string head;
  if (!connection.ReadUntil("\r\n\r\n", kMaxHeadSize, &head))
    return;
  head += "\r\n\r\n";

  std::string answer = ReadFirstLine(g_dir + "/answer");
  if (answer.empty())
    answer = "200";
  std::istringstream words(answer);
  std::string kind;
  words >> kind;

  const std::string base = g_dir + "/request-" + std::to_string(number);
  if (kind == "reset") {
    // Unread data plus a zero linger time make close() send a reset.
    linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    std::ofstream(base + ".head.tmp", std::ios::binary) << head;
    std::ofstream(base + ".body", std::ios::binary);
    rename((base + ".head.tmp").c_str(), (base + ".head").c_str());
    return;
  }

  {
    std::ofstream body(base + ".body", std::ios::binary);
    if (!ReadBody(&connection, head, &body)) {
      fprintf(stderr, "collection_server: request %d body incomplete\n",
              number);
    }
  }
  {
    std::ofstream(base + ".head.tmp", std::ios::binary) << head;
    rename((base + ".head.tmp").c_str(), (base + ".head").c_str());
  }
  if (g_print)
    PrintSummary(number, head, base + ".body");

  std::string response;
  if (kind == "500") {
    response = Response(500, "server error\n");
  } else if (kind == "hostile") {
    std::string text;
    for (int i = 0; text.size() < 4096; ++i)
      text += (i % 3 == 0) ? "\x1b[31m" : (i % 3 == 1) ? "\"\r\n" : "\x01\x7f";
    response = Response(500, text);
  } else if (kind == "oversized") {
    size_t size = 0;
    words >> size;
    response = Response(200, std::string(size, 'x'));
  } else if (kind == "gzipbomb") {
    response = Response(200, GzipOfZeros(64 * 1024 * 1024),
                        "Content-Encoding: gzip\r\n");
  } else {
    if (kind == "slow") {
      double seconds = 0;
      words >> seconds;
      usleep(static_cast<useconds_t>(seconds * 1e6));
    } else if (kind == "hold") {
      while (!FileExists(g_dir + "/release"))
        usleep(20000);
    }
    std::string id;
    if (kind == "200")
      words >> id;
    response = Response(200, id.empty() ? "report-" + std::to_string(number)
                                        : id);
  }
  SendAll(fd, response);
  shutdown(fd, SHUT_WR);
  // Let the client see the whole answer before the descriptor goes.
  char drain[4096];
  while (recv(fd, drain, sizeof(drain), 0) > 0) {
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--dir=", 0) == 0) {
      g_dir = arg.substr(6);
    } else if (arg == "--print") {
      g_print = true;
    } else {
      fprintf(stderr, "usage: %s --dir=DIR [--print]\n", argv[0]);
      return 1;
    }
  }
  if (g_dir.empty()) {
    fprintf(stderr, "usage: %s --dir=DIR [--print]\n", argv[0]);
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (listener < 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) !=
          0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    perror("collection_server: listen");
    return 1;
  }
  printf("port %d\n", ntohs(address.sin_port));
  fflush(stdout);

  for (int number = 1;; ++number) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) {
        --number;
        continue;
      }
      perror("collection_server: accept");
      return 1;
    }
    Serve(fd, number);
    fflush(stdout);
    close(fd);
  }
}
