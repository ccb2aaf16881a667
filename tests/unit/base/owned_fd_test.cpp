// Owned descriptors: closed when destroyed, reset or assigned over, handed
// on by a move, given up by release, errno kept; then over real sockets and
// files, whose count stays as it was.
#include "base/owned_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include "tests/unit/support/proc_entries.h"
#endif

namespace velmira {
namespace {

// A close that records what it is asked to close and spoils errno, as a
// failing close would.
std::vector<int> closed;
int record_close(int fd) {
  closed.push_back(fd);
  errno = EBADF;
  return -1;
}
using Recorded = OwnedDescriptor<record_close>;
using Fds = std::vector<int>;

class OwnedDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};

TEST_F(OwnedDescriptorTest, ClosesOnDestructionOnceAndKeepsErrno) {
  {
    Recorded a(7);
    EXPECT_TRUE(a.valid());
    EXPECT_EQ(a.get(), 7);
    errno = ETIMEDOUT;  // what a failing path leaves for its caller
  }
  EXPECT_EQ(closed, Fds{7});
  EXPECT_EQ(errno, ETIMEDOUT);
  { Recorded none; }
  EXPECT_EQ(closed, Fds{7}) << "an empty one closes nothing";
}

TEST_F(OwnedDescriptorTest, MoveHandsTheDescriptorOver) {
  {
    Recorded a(3);
    Recorded b(std::move(a));
    EXPECT_EQ(a.get(), -1);  // NOLINT(bugprone-use-after-move): a move leaves it empty
    EXPECT_EQ(b.get(), 3);
    EXPECT_TRUE(closed.empty());

    Recorded c(5);
    c = std::move(b);
    EXPECT_EQ(closed, Fds{5}) << "the one assigned over is closed";
    EXPECT_EQ(c.get(), 3);
    EXPECT_EQ(b.get(), -1);  // NOLINT(bugprone-use-after-move)

    Recorded& same = c;
    c = std::move(same);
    EXPECT_EQ(c.get(), 3) << "a move onto itself keeps it";
    EXPECT_EQ(closed, Fds{5});
  }
  EXPECT_EQ(closed, (Fds{5, 3}));
}

TEST_F(OwnedDescriptorTest, ReleaseGivesItUpWithoutClosing) {
  int fd;
  {
    Recorded a(9);
    fd = a.release();
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(a.release(), -1);
  }
  EXPECT_EQ(fd, 9);
  EXPECT_TRUE(closed.empty());
}

TEST_F(OwnedDescriptorTest, ResetClosesWhatItHeld) {
  {
    Recorded a(4);
    a.reset(6);
    EXPECT_EQ(closed, Fds{4});
    a.reset(6);
    EXPECT_EQ(closed, Fds{4}) << "the one held is not closed under itself";
    a.reset();
    EXPECT_EQ(closed, (Fds{4, 6}));
    EXPECT_FALSE(a.valid());
    a.reset();
  }
  EXPECT_EQ(closed, (Fds{4, 6}));
}

// A socket the platform layer still takes as one.
bool usable(int fd) { return platform::set_nonblocking(fd, true); }

TEST(OwnedSocket, ClosesARealSocket) {
  ASSERT_TRUE(platform::net_startup());
  int fd;
  {
    OwnedSocket s(platform::open_socket(true));
    ASSERT_TRUE(s.valid());
    fd = s.get();
    ASSERT_TRUE(usable(fd));
  }
  EXPECT_FALSE(usable(fd)) << "closed with its owner";

  int kept;
  {
    OwnedSocket s(platform::open_socket(false));
    ASSERT_TRUE(s.valid());
    kept = s.release();
  }
  EXPECT_TRUE(usable(kept)) << "released, so still open";
  platform::sock_close(kept);
}

#ifndef _WIN32
TEST(OwnedFd, LeavesTheDescriptorCountAsItWas) {
  const int before = testing::open_descriptors();
  ASSERT_GT(before, 0);
  {
    OwnedFd f(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(f.valid());
    OwnedSocket s(platform::open_socket(true));
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(testing::open_descriptors(), before + 2);
    OwnedFd moved(std::move(f));
    // A moved-from one is empty and may hold another.
    f.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(testing::open_descriptors(), before + 3);
  }
  EXPECT_EQ(testing::open_descriptors(), before);
}
#endif

}  // namespace
}  // namespace velmira
