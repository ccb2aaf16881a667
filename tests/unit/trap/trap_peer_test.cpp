// The trap sender against real receivers on loopback port 162: a plain UDP
// socket that sees the exact datagram, and Net-SNMP's snmptrapd decoding
// every binding. Binding port 162 needs root; elsewhere these tests skip.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "trap_fixture.h"
#include "velmira/trap/alarm_trap.h"
#include "velmira/trap/snmp_trap.h"

namespace velmira::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A UDP socket bound to 127.0.0.1:162, or the reason it could not be bound.
struct TrapPort {
  int fd = -1;
  std::string why;
  TrapPort() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(trap::kTrapPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      why = std::string("cannot bind UDP 127.0.0.1:162 (") + std::strerror(errno) +
            "); these tests need root and a free trap port";
      close_fd();
    }
  }
  ~TrapPort() { close_fd(); }
  void close_fd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string find_snmptrapd() {
  for (const char* p : {"/usr/sbin/snmptrapd", "/usr/bin/snmptrapd"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// snmptrapd in the foreground, logging decoded traps to its standard
// output, which this object reads through a pipe. Always killed on exit.
class Snmptrapd {
 public:
  Snmptrapd(const std::string& binary, const std::filesystem::path& dir) {
    std::ofstream(dir / "snmptrapd.conf") << "disableAuthorization yes\n";
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, p[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string conf = (dir / "snmptrapd.conf").string();
    // -C -c: only this configuration; -m "" -M: no MIB files; -On: numeric
    // OIDs; -n: numeric addresses; -f -Lo: foreground, log to stdout.
    std::vector<std::string> args = {binary, "-f", "-Lo", "-n", "-On", "-C", "-c", conf,
                                     "-m",   "",   "-M",  dir.string(), "udp:127.0.0.1:162"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its persistent files go to the temporary folder, not /var/lib/snmp.
    std::vector<std::string> env_text = {"SNMP_PERSISTENT_DIR=" + dir.string(),
                                         "PATH=/usr/sbin:/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, binary.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    out_ = p[0];
  }

  ~Snmptrapd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      auto deadline = Clock::now() + std::chrono::seconds(3);
      while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        ::usleep(20000);
      }
    }
    if (out_ >= 0) ::close(out_);
  }

  bool started() const { return pid_ > 0; }
  const std::string& output() const { return text_; }

  // Reads output until it holds every one of needles, for at most seconds.
  bool wait_for(const std::vector<std::string>& needles, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      bool all = true;
      for (const std::string& n : needles) all = all && text_.find(n) != std::string::npos;
      if (all) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;  // snmptrapd ended
      text_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "velmira-trap-XXXXXX").string();
    if (::mkdtemp(t.data()) != nullptr) path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(TrapPeer, OneDatagramToPort162CarriesTheBuiltMessage) {
  TrapPort port;
  if (port.fd < 0) GTEST_SKIP() << port.why;

  trap::SnmpArgVector v;
  int argc = alarm_vector(v, "localhost", "Run queue long", "db7", "jvm-12");
  std::uint8_t expected[trap::kMaxTrapMessage];
  std::size_t size = trap::build_trap_message(argc, v, trap::scan_trap_options(argc, v).trap_index, expected,
                                              sizeof expected);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(trap::yol_send_snmp(argc, v), static_cast<int>(size));

  // The alarm sent from its texts, to the station's dotted address: the
  // same datagram.
  EXPECT_EQ(trap::send_alarm_trap({"127.0.0.1", "Run queue long", "db7", "jvm-12", "07-Mar-2026"}),
            static_cast<int>(size));

  for (const char* which : {"vector", "texts"}) {
    pollfd pfd{port.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 5000), 1) << "no datagram within 5 s from the " << which;
    std::uint8_t got[trap::kMaxTrapMessage + 1];
    ssize_t n = ::recv(port.fd, got, sizeof got, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(size)) << which;
    EXPECT_EQ(std::memcmp(got, expected, size), 0) << which;
  }
}

TEST(TrapPeer, SnmptrapdDecodesEveryBinding) {
  const std::string binary = find_snmptrapd();
  if (binary.empty()) GTEST_SKIP() << "snmptrapd is not installed (Debian package snmptrapd)";
  {
    TrapPort probe;
    if (probe.fd < 0) GTEST_SKIP() << probe.why;
  }
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  Snmptrapd peer(binary, dir.path());
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(peer.wait_for({"NET-SNMP version"}, 10))
      << "snmptrapd did not start:\n" << peer.output();

  trap::SnmpArgVector v;
  int argc = alarm_vector(v, "127.0.0.1", "Heap usage 91%", "app1", "jvm-7", "07-Mar-2026");
  ASSERT_GT(trap::yol_send_snmp(argc, v), 0);
  const std::string prefix = ".1.3.6.1.4.1.123456.2.";
  EXPECT_TRUE(peer.wait_for(
      {".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.123456.1.0.1",
       prefix + "7.0 = INTEGER: 1", prefix + "1 = INTEGER: 2",
       prefix + "2 = STRING: \"07-Mar-2026\"", prefix + "3 = INTEGER: 2",
       prefix + "4 = STRING: \"Heap usage 91%\"", prefix + "5 = STRING: \"app1\"",
       prefix + "6 = STRING: \"jvm-7\""},
      10))
      << peer.output();

  // Texts of 255 bytes need the long length forms; they must arrive whole.
  const std::string description = "Lock " + std::string(250, 'd');
  const std::string host(255, 'h');
  argc = alarm_vector(v, "127.0.0.1", description.c_str(), host.c_str(), "jvm-long");
  ASSERT_GT(trap::yol_send_snmp(argc, v), 258);
  EXPECT_TRUE(peer.wait_for({prefix + "3 = INTEGER: 5",
                             prefix + "4 = STRING: \"" + description + "\"",
                             prefix + "5 = STRING: \"" + host + "\"",
                             prefix + "6 = STRING: \"jvm-long\""},
                            10))
      << peer.output();

  // The alarm from its texts decodes the same way.
  ASSERT_GT(trap::send_alarm_trap({"127.0.0.1", "DB Lock wait", "db9", "jvm-9", "02-Jan-2027"}), 0);
  EXPECT_TRUE(peer.wait_for({prefix + "2 = STRING: \"02-Jan-2027\"", prefix + "3 = INTEGER: 4",
                             prefix + "4 = STRING: \"DB Lock wait\"", prefix + "5 = STRING: \"db9\"",
                             prefix + "6 = STRING: \"jvm-9\""},
                            10))
      << peer.output();
}

}  // namespace
}  // namespace velmira::testing
