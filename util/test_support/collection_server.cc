// Copyright 2026 The Wrenfold Authors

#include "util/test_support/collection_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "gtest/gtest.h"
#include "util/test_support/test_programs.h"

namespace wrenfold {
namespace test {

namespace {

// A file that cannot be opened reads as an empty string, so a missing .body gives an empty body.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)),
                     std::istreambuf_iterator<char>());
}

}  // namespace

CollectionServer::CollectionServer() : dir_(), pid_(-1), port_(0) {
  int out[2];
  // O_CLOEXEC keeps the pipe out of the exec'd server. The only exception is the copy dup2 puts on
  // its standard output, which dup2 leaves inheritable.
  if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return;
  }
  const std::string program = TestProgramPath("collection_server").value();
  const std::string dir_argument = "--dir=" + dir_.path().value();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), dir_argument.c_str(), nullptr);
    _exit(127);
  }
  // Closing the parent's write end lets read return 0 once the server exits or closes its output,
  // instead of waiting on the parent's own copy.
  close(out[1]);
  std::string line;
  pollfd fd = {out[0], POLLIN, 0};
  // Reads until the first newline, with each poll waiting up to 10 s. The server is expected to
  // print "port N" as that line.
  while (line.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0) {
    char buffer[64];
    const ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n <= 0)
      break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (sscanf(line.c_str(), "port %d", &port_) != 1 || port_ <= 0) {
    ADD_FAILURE() << "collection_server did not start: " << line;
    // pid_ stays -1 here, so started() is false and the destructor does nothing.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return;
  }
  pid_ = pid;
}

CollectionServer::~CollectionServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string CollectionServer::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void CollectionServer::SetAnswer(const std::string& answer) {
  const std::string path = dir_.path().Append("answer").value();
  // The answer is written under a temporary name and then renamed into place. A reader of "answer"
  // therefore sees either the old answer or the whole new one, never a partial one.
  std::ofstream(path + ".tmp") << answer << "\n";
  rename((path + ".tmp").c_str(), path.c_str());
}

void CollectionServer::Release() {
  std::ofstream(dir_.path().Append("release").value()) << "\n";
}

int CollectionServer::RequestCount() const {
  int count = 0;
  // Counts request-1.head, request-2.head and so on up to the first missing file, so a gap stops
  // the count.
  while (access(dir_.path()
                    .Append("request-" + std::to_string(count + 1) + ".head")
                    .value()
                    .c_str(),
                F_OK) == 0) {
    ++count;
  }
  return count;
}

bool CollectionServer::WaitForRequests(int count, int seconds) const {
  const time_t deadline = time(nullptr) + seconds;
  while (RequestCount() < count) {
    // time() has one-second resolution and the test is >, so the wait can run up to about a second
    // past |seconds|.
    if (time(nullptr) > deadline)
      return false;
    usleep(10000);
  }
  return true;
}

CollectionServer::Request CollectionServer::GetRequest(int number) const {
  const std::string base =
      dir_.path().Append("request-" + std::to_string(number)).value();
  Request request;
  const std::string head = ReadWholeFile(base + ".head");
  request.body = ReadWholeFile(base + ".body");

  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream request_line(line);
  std::string target;
  // Example: "POST /submit?a=1 HTTP/1.1" gives method POST, path /submit and query a=1.
  request_line >> request.method >> target;
  const size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos)
    request.query = target.substr(question + 1);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t colon = line.find(':');
    // Lines without a colon, such as the blank line ending the head, are skipped.
    if (colon == std::string::npos)
      continue;
    std::string name = line.substr(0, colon);
    for (char& c : name)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ')
      ++value;
    // A repeated header name keeps only its last value.
    request.headers[name] = line.substr(value);
  }
  return request;
}

// static
bool CollectionServer::DecodeForm(const Request& request,
                                  std::vector<FormPart>* parts) {
  std::string body = request.body;
  const auto encoding = request.headers.find("content-encoding");
  // Only the exact value "gzip" triggers inflation.
  if (encoding != request.headers.end() && encoding->second == "gzip") {
    std::string inflated;
    if (!GunzipString(body, &inflated)) {
      ADD_FAILURE() << "body is not one complete gzip member";
      return false;
    }
    body.swap(inflated);
  }
  const auto type = request.headers.find("content-type");
  static const std::string kPrefix = "multipart/form-data; boundary=";
  if (type == request.headers.end() ||
      type->second.compare(0, kPrefix.size(), kPrefix) != 0) {
    ADD_FAILURE() << "not a multipart form";
    return false;
  }
  // The boundary is everything after the prefix, taken as it stands.
  if (!ParseMultipart(body, type->second.substr(kPrefix.size()), parts)) {
    ADD_FAILURE() << "multipart body does not parse";
    return false;
  }
  return true;
}

}  // namespace test
}  // namespace wrenfold
