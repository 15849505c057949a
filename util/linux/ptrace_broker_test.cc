// Copyright 2026 The Wrenfold Authors
//
// The broker and its client over a real socket pair: a real broker process
// serving a real traced child, and a scripted peer that plays a hostile
// broker (the crashed client controls its broker's copy of the code).

#include "util/linux/ptrace_broker.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/posix/eintr_wrapper.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/linux/proc_task_reader.h"
#include "util/linux/ptrace_client.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;
using Request = PtraceBroker::Request;

constexpr int kExtraThreads = 2;
constexpr size_t kPatternSize = 10000;

// Known bytes in the child (the same address in the forked child), followed
// by an unmapped page.
struct ChildReport {
  pid_t threads[kExtraThreads];
  uint64_t pattern;  // kPatternSize bytes
  uint64_t hole;     // an unmapped page right after a readable one
};

void* Block(void* tid_out) {
  *static_cast<pid_t*>(tid_out) = static_cast<pid_t>(syscall(SYS_gettid));
  for (;;)
    pause();
  return nullptr;
}

// A child with threads and known memory.
bool StartChild(TracedChild* child, ChildReport* report) {
  if (!child->Start([](int fd) {
        ChildReport out = {};
        for (pid_t& tid : out.threads) {
          volatile pid_t* slot = &tid;
          *slot = 0;
          pthread_t thread;
          pthread_create(&thread, nullptr, Block, &tid);
          while (*slot == 0)
            sched_yield();
        }
        char* pages = static_cast<char*>(mmap(nullptr, 4 * 4096,
                                              PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1,
                                              0));
        for (size_t i = 0; i < kPatternSize; ++i)
          pages[i] = static_cast<char>(i * 7);
        munmap(pages + 3 * 4096, 4096);
        out.pattern = reinterpret_cast<uint64_t>(pages);
        out.hole = reinterpret_cast<uint64_t>(pages + 3 * 4096);
        WriteToParent(fd, out);
      })) {
    return false;
  }
  return child->ReadFromChild(report);
}

// A broker process serving |pid| on one end of a socket pair; this test
// holds the other.
class BrokerProcess {
 public:
  explicit BrokerProcess(pid_t pid, const char* file_root = nullptr)
      : pid_(-1) {
    int socks[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socks) != 0)
      return;
    sock_.reset(socks[0]);
    pid_ = fork();
    if (pid_ == 0) {
      sock_.reset();
      PtraceBroker broker(socks[1], pid, true);
      if (file_root)
        broker.SetFileRoot(file_root);
      _exit(broker.Run());
    }
    close(socks[1]);
  }
  ~BrokerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      ExitCode();
    }
  }

  int sock() const { return sock_.get(); }

  // The broker's exit code once it has ended; -1 when it did not exit.
  int ExitCode() {
    int status;
    if (HANDLE_EINTR(waitpid(pid_, &status, 0)) != pid_)
      return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  ScopedFileHandle sock_;
  pid_t pid_;
};

void SendRequest(int sock,
                 Request::Type type,
                 pid_t tid,
                 uint64_t base = 0,
                 uint64_t size = 0,
                 uint16_t version = Request::kVersion) {
  Request request = {};
  request.version = version;
  request.type = type;
  request.tid = tid;
  request.iov.base = base;
  request.iov.size = size;
  ASSERT_EQ(send(sock, &request, sizeof(request), MSG_NOSIGNAL),
            static_cast<ssize_t>(sizeof(request)));
}

template <typename T>
T Receive(int sock) {
  T value = {};
  EXPECT_EQ(recv(sock, &value, sizeof(value), 0),
            static_cast<ssize_t>(sizeof(value)));
  return value;
}

// Everything the handler reads comes through, the same as directly.
TEST(PtraceBroker, ServesTheProcess) {
  TracedChild child;
  ChildReport report;
  ASSERT_TRUE(StartChild(&child, &report));
  BrokerProcess broker(child.pid());
  {
    PtraceClient client;
    ASSERT_TRUE(client.Initialize(broker.sock(), child.pid()));
    EXPECT_TRUE(client.Is64Bit());
    EXPECT_EQ(client.GetProcessID(), child.pid());

    std::vector<pid_t> threads;
    ASSERT_TRUE(client.Threads(&threads));
    std::vector<pid_t> expected;
    ASSERT_TRUE(ReadThreadIDs(child.pid(), &expected));
    EXPECT_EQ(threads, expected);
    ASSERT_EQ(threads.size(), 1u + kExtraThreads);

    for (pid_t tid : report.threads) {
      ASSERT_TRUE(client.Attach(tid));
      ThreadInfo info;
      ASSERT_TRUE(client.GetThreadInfo(tid, &info));
      EXPECT_NE(info.thread_context.t64.rsp, 0u);
      EXPECT_NE(info.thread_specific_data_address, 0u);
    }

    for (const char* name : {"maps", "status", "auxv", "cmdline"}) {
      const std::string path =
          "/proc/" + std::to_string(child.pid()) + "/" + name;
      std::string through_broker;
      std::string direct;
      ASSERT_TRUE(client.ReadFileContents(base::FilePath(path),
                                          &through_broker));
      ASSERT_TRUE(LoggingReadEntireFile(base::FilePath(path), &direct));
      if (std::string(name) != "status") {  // TracerPid changes
        EXPECT_EQ(through_broker, direct) << name;
      }
    }
    const std::string comm = "/proc/" + std::to_string(child.pid()) +
                             "/task/" + std::to_string(report.threads[0]) +
                             "/comm";
    std::string name;
    EXPECT_TRUE(client.ReadFileContents(base::FilePath(comm), &name));

    // 10000 bytes arrive as 4096 + 4096 + 1808; a read running into the
    // hole is short, as a read of the mem file is; one that starts in it
    // fails.
    std::vector<char> bytes(kPatternSize);
    ASSERT_EQ(client.ReadUpTo(report.pattern, bytes.size(), bytes.data()),
              static_cast<ssize_t>(kPatternSize));
    for (size_t i = 0; i < kPatternSize; ++i)
      ASSERT_EQ(bytes[i], static_cast<char>(i * 7)) << i;
    EXPECT_EQ(client.ReadUpTo(report.hole - 100, 200, bytes.data()), 100);
    // Small reads, which the client serves from whole pages it keeps, give
    // the process's bytes, within a page and across a boundary.
    for (const uint64_t offset : {4090u, 10u, 4100u, 8190u}) {
      char small[16];
      ASSERT_TRUE(client.Memory()->Read(report.pattern + offset, sizeof(small),
                                        small));
      for (size_t i = 0; i < sizeof(small); ++i)
        ASSERT_EQ(small[i], static_cast<char>((offset + i) * 7)) << offset;
    }
    LogCapture log;
    EXPECT_EQ(client.ReadUpTo(report.hole, 8, bytes.data()), -1);
    EXPECT_THAT(log.Messages(),
                Contains(HasSubstr("PtraceBroker ReadMemory: Input/output")));
    EXPECT_FALSE(client.broken());
  }
  // The client's destruction tells the broker to end.
  EXPECT_EQ(broker.ExitCode(), 0);
  EXPECT_EQ(TracerPid(child.pid(), report.threads[0]), "0");
}

// The raw exchange: chunks of memory, the refusals the client cannot ask
// for, and the ends of the broker.
TEST(PtraceBroker, RawRequests) {
  TracedChild child;
  ChildReport report;
  ASSERT_TRUE(StartChild(&child, &report));
  {
    BrokerProcess broker(child.pid());
    const int sock = broker.sock();
    SendRequest(sock, Request::kTypeAttach, child.pid());
    ASSERT_EQ(Receive<char>(sock), ExceptionHandlerProtocol::kBoolTrue);

    SendRequest(sock, Request::kTypeReadMemory, child.pid(), report.pattern,
                kPatternSize);
    for (int32_t expected : {4096, 4096, 1808}) {
      ASSERT_EQ(Receive<int32_t>(sock), expected);
      std::vector<char> chunk(static_cast<size_t>(expected));
      ASSERT_EQ(recv(sock, chunk.data(), chunk.size(), 0), expected);
    }

    // Memory of another process.
    SendRequest(sock, Request::kTypeReadMemory, getpid(), report.pattern, 8);
    EXPECT_EQ(Receive<int32_t>(sock), -1);
    EXPECT_EQ(Receive<int32_t>(sock), PtraceBroker::kReadErrorAccessDenied);

    // A path of 4096 bytes: refused, and its packet dropped, so the next
    // packet is read as a request.
    SendRequest(sock, Request::kTypeReadFile, child.pid(), 4096);
    const std::string long_path(4096, 'p');
    ASSERT_EQ(send(sock, long_path.data(), long_path.size(), 0), 4096);
    EXPECT_EQ(Receive<int32_t>(sock), PtraceBroker::kOpenResultTooLong);
    SendRequest(sock, Request::kTypeIs64Bit, child.pid());
    EXPECT_EQ(Receive<char>(sock), ExceptionHandlerProtocol::kBoolTrue);

    // Every attach request uses up one of the page's slots (1024 with 4096
    // bytes); once they are gone, not even a thread of the process is
    // attached.
    const size_t slots = static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 4;
    for (size_t i = 1; i < slots; ++i) {
      SendRequest(sock, Request::kTypeAttach, child.pid());
      ASSERT_EQ(Receive<char>(sock), ExceptionHandlerProtocol::kBoolFalse);
      Receive<int32_t>(sock);
    }
    SendRequest(sock, Request::kTypeAttach, report.threads[0]);
    EXPECT_EQ(Receive<char>(sock), ExceptionHandlerProtocol::kBoolFalse);
    EXPECT_EQ(Receive<int32_t>(sock), ENOSPC);

    SendRequest(sock, Request::kTypeExit, child.pid(), 0, 0, 2);
    EXPECT_EQ(broker.ExitCode(), EINVAL);
  }
  // Whatever the end, the broker let go of what it attached.
  EXPECT_EQ(TracerPid(child.pid(), child.pid()), "0");

  BrokerProcess broker(child.pid());
  SendRequest(broker.sock(), static_cast<Request::Type>(7), child.pid());
  EXPECT_EQ(broker.ExitCode(), EINVAL);
}

// The broker runs with the client's rights but serves only the crashed
// process: the few /proc files of it the handler reads, beneath its /proc
// directory, and only its threads.
TEST(PtraceBroker, ServesNothingOutsideTheProcess) {
  TracedChild child;
  ChildReport report;
  ASSERT_TRUE(StartChild(&child, &report));
  TracedChild other;
  ChildReport other_report;
  ASSERT_TRUE(StartChild(&other, &other_report));
  BrokerProcess broker(child.pid());
  PtraceClient client;
  ASSERT_TRUE(client.Initialize(broker.sock(), child.pid()));

  const std::string root = "/proc/" + std::to_string(child.pid()) + "/";
  const std::string task =
      root + "task/" + std::to_string(report.threads[0]) + "/";
  const char* const refused[] = {
      "/etc/passwd",
      "../../etc/shadow",
      "root/etc/passwd",
      "cwd/x",
      "exe",
      "fd/0",
      "environ",
      "./maps",
      "task/../maps",
      "maps/",
      "",
      "task//comm",
      "task/x/comm",
      "task/1/environ",
  };
  for (const char* path : refused) {
    const std::string full = path[0] == '/' ? path : root + path;
    SCOPED_TRACE(full);
    LogCapture log;
    std::string contents;
    EXPECT_FALSE(client.ReadFileContents(base::FilePath(full), &contents));
    EXPECT_THAT(log.Messages(),
                Contains(HasSubstr("Broker Open: access denied")));
  }
  // Another process's files, by its own root.
  std::string contents;
  {
    LogCapture log;
    EXPECT_FALSE(client.ReadFileContents(
        base::FilePath("/proc/" + std::to_string(other.pid()) + "/maps"),
        &contents));
    EXPECT_THAT(log.Messages(),
                Contains(HasSubstr("Broker Open: access denied")));
  }
  // The files the handler reads are served.
  for (const std::string& path :
       {root + "stat", root + "maps", task + "stat", task + "comm"}) {
    EXPECT_TRUE(client.ReadFileContents(base::FilePath(path), &contents))
        << path;
  }

  // A thread of another process, and this process: not attached.
  for (pid_t tid : {other.pid(), other_report.threads[0], getpid(), 0}) {
    SCOPED_TRACE(tid);
    LogCapture log;
    EXPECT_FALSE(client.Attach(tid));
    EXPECT_THAT(log.Messages(),
                Contains(HasSubstr("PtraceBroker Attach: Operation not "
                                   "permitted")));
  }
  EXPECT_EQ(TracerPid(other.pid(), other.pid()), "0");

  // A path too long is refused, and the connection goes on.
  {
    LogCapture log;
    EXPECT_FALSE(client.ReadFileContents(
        base::FilePath(root + std::string(4096, 'x')), &contents));
    EXPECT_THAT(log.Messages(),
                Contains(HasSubstr("Broker Open: path too long")));
  }
  std::vector<pid_t> threads;
  EXPECT_TRUE(client.Threads(&threads));
  EXPECT_EQ(threads.size(), 1u + kExtraThreads);
  EXPECT_FALSE(client.broken());
}

// With a root of its own (for tests), the broker still opens beneath it
// without following links.
TEST(PtraceBroker, FileRootIsNotLeftThroughLinks) {
  ScopedTempDir temp_dir;
  const std::string root = temp_dir.path().value() + "/";
  ASSERT_TRUE(LoggingWriteFile(
      ScopedFileHandle(LoggingOpenFileForWrite(temp_dir.path().Append("file"),
                                               FileWriteMode::kCreateOrFail,
                                               FilePermissions::kOwnerOnly))
          .get(),
      "inside", 6));
  ASSERT_EQ(symlink("/etc/passwd", (root + "link").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (root + "dir").c_str()), 0);

  TracedChild child;
  ChildReport report;
  ASSERT_TRUE(StartChild(&child, &report));
  BrokerProcess broker(-1, root.c_str());
  PtraceClient client;
  ASSERT_TRUE(client.Initialize(broker.sock(), child.pid()));
  std::string contents;
  ASSERT_TRUE(
      client.ReadFileContents(base::FilePath(root + "file"), &contents));
  EXPECT_EQ(contents, "inside");
  for (const char* name : {"link", "dir/passwd"}) {
    LogCapture log;
    EXPECT_FALSE(
        client.ReadFileContents(base::FilePath(root + name), &contents));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("Broker Open: ")));
  }
}

// One 64-bit directory record for |name|, with its NUL unless
// |unterminated|, padded to 8 bytes; |length| replaces the record length
// when not 0.
std::string Dirent(const std::string& name,
                   bool unterminated = false,
                   uint16_t length = 0) {
  std::string record(19, '\0');
  record += name;
  if (!unterminated)
    record += '\0';
  record.resize((record.size() + 7) & ~size_t{7}, unterminated ? 'x' : '\0');
  const uint16_t record_length =
      length ? length : static_cast<uint16_t>(record.size());
  memcpy(&record[16], &record_length, sizeof(record_length));
  return record;
}

// The directory records of a task listing, as a broker sends them.
TEST(PtraceBroker, ReadDentsAsThreadIDs) {
  struct Case {
    const char* name;
    std::string data;
    bool result;
    std::vector<pid_t> tids;
    const char* line;  // or nullptr for none
  };
  const Case cases[] = {
      {"threads in directory order",
       Dirent(".") + Dirent("..") + Dirent("100") + Dirent("102") +
           Dirent("101"),
       true, {100, 102, 101}, nullptr},
      {"a name that is not a number is skipped",
       Dirent("100") + Dirent("abc") + Dirent("7"), true, {100, 7},
       "format error"},
      {"an unterminated name ends the parse",
       Dirent("100") + Dirent("12345678", true) + Dirent("7"), false, {100},
       "format error"},
      {"a record longer than what is left",
       Dirent("100") + Dirent("7", false, 200), false, {100}, "short dirent"},
      {"a record shorter than its header",
       Dirent("100") + Dirent("7", false, 18), false, {100}, "short dirent"},
      {"a header alone is no record", std::string(19, '\0'), true, {},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::vector<pid_t> tids;
    EXPECT_EQ(ReadDentsAsThreadIDs(c.data.data(), c.data.size(), &tids),
              c.result);
    EXPECT_EQ(tids, c.tids);
    const std::vector<std::string> lines = log.Messages();
    if (c.line) {
      EXPECT_THAT(lines, Contains(HasSubstr(c.line)));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// A peer that answers Initialize() and then, to the next request, the
// given packets; with |endless|, then 4096-byte chunks until the socket
// fails.
class HostilePeer {
 public:
  HostilePeer(const std::vector<std::string>& packets, bool endless)
      : pid_(-1) {
    int socks[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socks) != 0)
      return;
    sock_.reset(socks[0]);
    pid_ = fork();
    if (pid_ == 0) {
      const int sock = socks[1];
      char buffer[8192];
      const char yes = ExceptionHandlerProtocol::kBoolTrue;
      for (int i = 0; i < 2; ++i) {
        if (recv(sock, buffer, sizeof(buffer), 0) <= 0 ||
            send(sock, &yes, 1, MSG_NOSIGNAL) != 1) {
          _exit(1);
        }
      }
      Request request;
      if (recv(sock, &request, sizeof(request), 0) != sizeof(request))
        _exit(2);
      if (request.type == Request::kTypeReadFile ||
          request.type == Request::kTypeListDirectory) {
        (void)!recv(sock, buffer, sizeof(buffer), 0);
      }
      for (const std::string& packet : packets) {
        if (send(sock, packet.data(), packet.size(), MSG_NOSIGNAL) < 0)
          _exit(0);
      }
      const int32_t count = 4096;
      memset(buffer, 'z', sizeof(buffer));
      while (endless && send(sock, &count, sizeof(count), MSG_NOSIGNAL) > 0 &&
             send(sock, buffer, 4096, MSG_NOSIGNAL) > 0) {
      }
      // Then silence, until the test is done.
      (void)!recv(sock, buffer, sizeof(buffer), 0);
      _exit(0);
    }
    close(socks[1]);
  }
  ~HostilePeer() {
    sock_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int sock() const { return sock_.get(); }

 private:
  ScopedFileHandle sock_;
  pid_t pid_;
};

std::string Int32(int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A broker that speaks a bad stream: every operation fails with its one
// line, within the time-out, and the handler carries on.
TEST(PtraceBroker, HostileBrokerCannotHarmTheHandler) {
  using Operation = std::function<bool(PtraceClient*)>;
  const Operation read_file = [](PtraceClient* client) {
    std::string contents;
    return client->ReadFileContents(base::FilePath("/proc/1/maps"), &contents);
  };
  const Operation threads = [](PtraceClient* client) {
    std::vector<pid_t> tids;
    return client->Threads(&tids);
  };
  // More than a page, which is asked for as it is.
  const Operation read_memory = [](PtraceClient* client) {
    std::vector<char> bytes(5000);
    return client->ReadUpTo(0x1000, bytes.size(), bytes.data()) >= 0;
  };
  const Operation thread_info = [](PtraceClient* client) {
    ThreadInfo info;
    return client->GetThreadInfo(1, &info);
  };
  const Operation attach = [](PtraceClient* client) {
    return client->Attach(2);
  };
  std::string dirent(24, '\0');  // a record length of 0
  std::string failed_info(sizeof(PtraceBroker::GetThreadInfoResponse), '\0');

  struct Case {
    const char* name;
    Operation operation;
    std::vector<std::string> packets;
    bool endless;
    const char* line;
  };
  const Case cases[] = {
      {"huge count", read_file, {Int32(0), Int32(0x7fffffff)}, false,
       "invalid size 2147483647"},
      {"chunk above 4096", read_file, {Int32(0), Int32(4097)}, false,
       "invalid size 4097"},
      {"endless chunks", read_file, {Int32(0)}, true,
       "ReadFileContents: more than 16777216 bytes"},
      {"endless listing", threads, {Int32(0)}, true,
       "Threads: more than 1048576 bytes"},
      {"zero-length dirent", threads,
       {Int32(0), Int32(24), dirent, Int32(0)}, false, "short dirent"},
      {"memory count above the bytes still wanted", read_memory,
       {Int32(4096), std::string(4096, 'm'), Int32(4096)}, false,
       "invalid size 4096"},
      {"error 0", read_memory, {Int32(-1), Int32(0)}, false,
       "PtraceBroker ReadMemory invalid error 0"},
      {"negative errno", thread_info, {failed_info, Int32(-5)}, false,
       "PtraceBroker GetThreadInfo invalid error -5"},
      {"invalid open result", read_file, {Int32(-3)}, false,
       "Broker Open: invalid result -3"},
      {"invalid bool", attach, {std::string(1, '\7')}, false,
       "PtraceBroker Attach: invalid answer 7"},
      {"packet of the wrong size", read_memory, {Int32(4), "ab"}, false,
       "broker answer of 2 bytes, expected 4"},
      {"stops in mid-stream", read_file, {Int32(0), Int32(4096)}, false,
       "no answer to a broker request within"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostilePeer peer(c.packets, c.endless);
    PtraceClient client;
    ASSERT_TRUE(client.Initialize(peer.sock(), 1));
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.operation(&client));
    const std::vector<std::string> lines = log.Messages();
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines, Contains(HasSubstr(c.line)));
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(PtraceClient::kAnswerTimeoutMs / 1000 + 2));
  }
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
