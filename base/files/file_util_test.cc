// Copyright 2026 The Wrenfold Authors

#include "base/files/file_util.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

class ReadFromFDTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each read of a packet socket returns at most one packet: a reliable way
    // to produce short reads.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0);
  }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0)
      close(fds_[1]);
  }
  void Send(const std::string& packet) {
    ASSERT_EQ(write(fds_[1], packet.data(), packet.size()),
              static_cast<ssize_t>(packet.size()));
  }
  // Marks the writer closed so TearDown does not close it a second time.
  void CloseWriter() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  int fds_[2];
};

TEST_F(ReadFromFDTest, LoopsOverShortReads) {
  // Three packets of 3, 4 and 1 bytes take at least three reads to fill the 8-byte buffer.
  Send("abc");
  Send("defg");
  Send("h");
  char buffer[8];
  ASSERT_TRUE(ReadFromFD(fds_[0], buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), "abcdefgh");
}

TEST_F(ReadFromFDTest, EndOfFileBeforeTheEndFails) {
  Send("abcd");
  // Four bytes arrive, then read returns 0 at end of file with six bytes still missing.
  CloseWriter();
  char buffer[10];
  EXPECT_FALSE(ReadFromFD(fds_[0], buffer, sizeof(buffer)));
}

TEST_F(ReadFromFDTest, ZeroBytesAndBadDescriptor) {
  char buffer[4];
  // Zero bytes succeeds without touching the descriptor; -1 makes read fail with an error other
  // than EINTR, so there is no retry.
  EXPECT_TRUE(ReadFromFD(fds_[0], buffer, 0));
  EXPECT_FALSE(ReadFromFD(-1, buffer, sizeof(buffer)));
}

}  // namespace
}  // namespace wrenfold::base
