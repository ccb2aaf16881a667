// Reading the kernel's socket tables, on fixture text: the search key,
// the fields of a line, MY_GREP over a file read in chunks, and the
// socket table with its sorted view.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dorvat/xtier/fd_walk.h"
#include "dorvat/xtier/my_grep.h"
#include "dorvat/xtier/net_data.h"
#include "dorvat/xtier/proc_net.h"

namespace dorvat::testing {
namespace {

// Lines as the kernel prints them (little-endian host).
const char kTcpLine[] =
    "   3: 0100007F:1838 0100000A:D431 01 00000000:00000000 00:00000000 00000000  1000        0 48213 1 "
    "ffff8880 20 4 30 10 -1";
// Each address is printed as 32-bit words in host order, so the prefix bytes 00 00 FF FF of a
// mapped address appear as FFFF0000 here.
const char kTcp6Mapped[] =
    "   0: 0000000000000000FFFF00000100007F:1838 0000000000000000FFFF00000100000A:C350 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 77001 1 ffff8880 20 4 30 10 -1";
// This is ::1 on both ends: no IPv4 address is inside, so the line is refused even though it is
// well formed.
const char kTcp6Native[] =
    "   1: 00000000000000000000000001000000:1838 00000000000000000000000001000000:C351 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 77002 1 ffff8880 20 4 30 10 -1";

std::uint32_t client_10_0_0_1() { return 0x0100000Au; }  // in-memory value of 10.0.0.1

TEST(DorvatNetLines, SearchKeysForBothFileKinds) {
  char key[64];
  // 6200 is 0x1838. The key joins the local port, the blank and the remote address, so it matches
  // across the first two address columns of a line.
  net_search_key(key, sizeof key, 6200, client_10_0_0_1(), false);
  EXPECT_STREQ(key, ":1838 0100000A");
  net_search_key(key, sizeof key, 6200, client_10_0_0_1(), true);
  EXPECT_STREQ(key, ":1838 0000000000000000FFFF00000100000A");
  EXPECT_NE(std::string(kTcpLine).find(":1838 0100000A"), std::string::npos);
}

TEST(DorvatNetLines, FieldsOfALine) {
  struct Row {
    const char* name;
    const char* line;
    bool ipv6_file;
    bool ok;
    std::uint32_t port, inode;
  } rows[] = {
      {"ipv4", kTcpLine, false, true, 0xD431, 48213},
      {"ipv4 mapped in tcp6", kTcp6Mapped, true, true, 0xC350, 77001},
      {"native ipv6", kTcp6Native, true, false, 0, 0},
      {"ipv4 line read as tcp6", kTcpLine, true, false, 0, 0},
      {"header", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
       false, false, 0, 0},
      {"cut before the inode", "   3: 0100007F:1838 0100000A:D431 01 00000000:00000000 00:00000000 00000000  1000        0",
       false, false, 0, 0},
      {"blank between address and port", "   3: 0100007F :1838 0100000A:D431 01 00000000:00000000 00:00000000 00000000  1000 0 5",
       false, false, 0, 0},
      {"udp line", "  120: 00000000:0044 0100000A:0043 07 00000000:00000000 00:00000000 00000000     0        0 9911 2 ffff 0",
       false, true, 0x43, 9911},
  };
  for (const Row& r : rows) {
    std::uint32_t port = 0, inode = 0;
    EXPECT_EQ(parse_net_line(r.line, std::strlen(r.line), r.ipv6_file, &port, &inode), r.ok) << r.name;
    if (r.ok) {
      // The port taken is the remote one: kTcpLine has 1838 and D431, and D431 is expected.
      EXPECT_EQ(port, r.port) << r.name;
      EXPECT_EQ(inode, r.inode) << r.name;
    }
  }
}

// A file descriptor with the given text, read like a kernel table.
int fixture_fd(const std::string& text) {
  // Writing leaves the offset at the end of the text, so MY_GREP finds something only if it goes
  // back to the start itself. The caller closes the descriptor.
  int fd = memfd_create("table", 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  return fd;
}

std::string other_line(int slot) {
  char line[200];
  std::snprintf(line, sizeof line,
                "%4d: 0100007F:0016 0100007F:%04X 01 00000000:00000000 00:00000000 00000000     0        0 %d 1 ff 0\n",
                slot, 40000 + slot, 10000 + slot);
  return line;
}

// Port and inode differ by slot, so a lost, repeated or swapped line changes the joined text. At
// slot 1999 the port is 51999, still four hex digits.
std::string matching_line(int slot) {
  char line[200];
  std::snprintf(line, sizeof line,
                "%4d: 0100007F:1838 0100000A:%04X 01 00000000:00000000 00:00000000 00000000     0        0 %d 1 ff 0\n",
                slot, 50000 + slot, 90000 + slot);
  return line;
}

TEST(DorvatMyGrep, CollectsMatchingLinesAcrossReadBoundaries) {
  // Lines of about 100 bytes; a matching line crosses every 4,096-byte
  // read boundary at some point.
  std::string text = "  sl  local_address rem_address   st\n";
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    // Slots 3, 10, 17 and so on match, 57 out of 400; slot 3 is therefore the one that the
    // first-only search must return.
    std::string line = i % 7 == 3 ? matching_line(i) : other_line(i);
    if (i % 7 == 3) expected += line;
    text += line;
  }
  int fd = fixture_fd(text);
  char* got = MY_GREP(fd, ":1838 0100000A", 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got), expected);
  free_grep_result(got);

  // Read again from the start on every call; first-only stops early.
  got = MY_GREP(fd, ":1838 0100000A", 1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got), matching_line(3));
  free_grep_result(got);

  // One digit of the port differs: no match yields a null pointer, not an empty string.
  EXPECT_EQ(MY_GREP(fd, ":1839 0100000A", 0), nullptr);
  close(fd);
}

TEST(DorvatMyGrep, ResultIsNotLimitedTo32KiB) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += matching_line(i);  // about 200 KB, all matching
  ASSERT_GT(text.size(), 32768u * 4);
  int fd = fixture_fd(text);
  char* got = MY_GREP(fd, ":1838 0100000A", 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got), text);
  free_grep_result(got);
  close(fd);
}

TEST(DorvatMyGrep, LastLineWithoutLineEndIsNotALine) {
  std::string last = matching_line(1);
  // Drops the line end. The key is still in the text, so only the missing newline can keep this
  // line out of the result.
  last.pop_back();
  int fd = fixture_fd(matching_line(0) + last);
  char* got = MY_GREP(fd, ":1838 0100000A", 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got), matching_line(0));
  free_grep_result(got);
  close(fd);
}

TEST(DorvatNetData, GrowsFromItsFirstCapacityAndFindsBySortedInode) {
  ASSERT_TRUE(net_data_ensure());
  // The table is global; clearing the count starts it empty while its capacity may already have
  // grown, hence the at-least check below.
  totalnet = 0;
  EXPECT_GE(maxnetsize, kNetDataInitial);
  const std::size_t n = 1000;
  for (std::size_t i = 0; i < n; ++i) {
    // Room is made before every push. 7919 and 1000 share no factor, so the 1000 inodes are all
    // different: i = 1 gives 919 plus 2^31, i = 2 gives 838.
    ASSERT_TRUE(net_data_make_room());
    // Inodes above 2^31 must sort as unsigned.
    net_data_push(static_cast<std::uint32_t>((i * 7919u) % n) + (i % 2 ? 0x80000000u : 0u), static_cast<std::uint32_t>(i));
  }
  EXPECT_GE(maxnetsize, n);
  sort_by_inode(NetData, totalnet);
  for (std::size_t i = 1; i < totalnet; ++i) EXPECT_LE(NetData[i - 1].inode, NetData[i].inode);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t inode = static_cast<std::uint32_t>((i * 7919u) % n) + (i % 2 ? 0x80000000u : 0u);
    // Sorting moves the entries, so the port, which holds the insertion index, proves that each
    // inode kept its partner.
    const NetEntry* e = net_find(NetData, totalnet, inode);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->port, i);
  }
  // Falls in the gap between 998, the largest low inode, and 0x80000001, the smallest high one, so
  // the value sought lies inside the table's range rather than beyond an end.
  EXPECT_EQ(net_find(NetData, totalnet, 0x7FFFFFFFu), nullptr);
  EXPECT_EQ(net_find(NetData, 0, 5), nullptr);
  totalnet = 0;
}

TEST(DorvatFdWalk, SocketInodeOfALinkText) {
  // Zero means no socket inode. 4294967295 is the largest 32-bit value and is accepted; one more
  // does not fit and gives 0, as malformed text does.
  struct Row {
    const char* text;
    std::uint32_t inode;
  } rows[] = {{"socket:[48213]", 48213}, {"socket:[4294967295]", 4294967295u}, {"socket:[4294967296]", 0},
              {"socket:[]", 0},          {"socket:[12", 0},                     {"pipe:[48213]", 0},
              {"/tmp/socket:[1]", 0},    {"socket:[1x]", 0}};
  for (const Row& r : rows) EXPECT_EQ(fd_link_socket_inode(r.text, std::strlen(r.text)), r.inode) << r.text;
}

}  // namespace
}  // namespace dorvat::testing
