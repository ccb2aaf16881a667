// Running openssl peers and loopback sockets for the TLS tests.
#include "peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/fd_write.h"

// POSIX leaves this declaration to the program. Passing it on gives the child the test's
// environment, including any OpenSSL settings there.
extern char** environ;

namespace securechannel::testing {

namespace {

// Monotonic time, so a change of the wall clock neither shortens nor stretches a wait.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A file that cannot be opened reads as an empty string, which the waits treat as text that has
// not arrived yet.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rereads the whole file on each pass, so a needle written in two pieces is still found. The
// search comes before the deadline check: a timeout of 0 searches once.
bool wait_file(const std::string& path, const std::string& needle, int timeout_ms) {
  long long end = now_ms() + timeout_ms;
  for (;;) {
    if (read_all(path).find(needle) != std::string::npos) return true;
    if (now_ms() >= end) return false;
    usleep(20000);
  }
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

PeerProcess::~PeerProcess() {
  close_stdin();
  // A process already reaped by wait_exit has pid_ at -1, so its number, which the system may have
  // given away since, is not signalled.
  if (pid_ > 0) {
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool PeerProcess::start(const std::vector<std::string>& args, const std::string& dir) {
  close_stdin();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  static int serial = 0;
  // Process id and serial make the names differ between test runs and between starts, so one
  // peer's output is not mistaken for another's.
  std::string base = dir + "/peer" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  out_path_ = base + ".out";
  err_path_ = base + ".err";
  int in[2];
  // Close-on-exec keeps the write end out of this child and of peers started later. If one of them
  // held it, close_stdin would not give the child end of file.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  static char openssl[] = "openssl";
  argv.push_back(openssl);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Returns an error number rather than setting errno, and may leave pid_ unspecified on failure,
  // hence the reset below.
  int rc = posix_spawnp(&pid_, "openssl", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  if (rc != 0) {
    ::close(in[1]);
    pid_ = -1;
    return false;
  }
  stdin_fd_ = in[1];
  return true;
}

bool PeerProcess::write_stdin(const std::string& text) {
  return velmira::write_all_fd(stdin_fd_, text.data(), text.size());
}

void PeerProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

bool PeerProcess::wait_stdout(const std::string& needle, int timeout_ms) {
  return wait_file(out_path_, needle, timeout_ms);
}

bool PeerProcess::wait_stderr(const std::string& needle, int timeout_ms) {
  return wait_file(err_path_, needle, timeout_ms);
}

std::string PeerProcess::stdout_text() const { return read_all(out_path_); }
std::string PeerProcess::stderr_text() const { return read_all(err_path_); }

int PeerProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  long long end = now_ms() + timeout_ms;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A death by signal is mapped as shells do it: SIGKILL, 9, gives 137. As pid_ is now -1, a
      // second call returns -1.
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (now_ms() >= end) return -1;
    usleep(10000);
  }
}

void PeerProcess::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

int reserve_port() {
  int port = 0;
  int fd = listen_loopback(&port);
  if (fd >= 0) ::close(fd);
  return port;
}

int connect_loopback(int port, int timeout_ms) {
  long long end = now_ms() + timeout_ms;
  sockaddr_in a = loopback(port);
  for (;;) {
    // A fresh socket for each attempt, because POSIX leaves a socket's state unspecified after a
    // failed connect.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    if (now_ms() >= end) return -1;
    usleep(20000);
  }
}

int listen_loopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  // The bind to port 0 lets the kernel choose, so the number can only be asked for afterwards.
  // Once listening, the kernel completes connections before anyone accepts them, so a peer may be
  // started first.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int accept_within(int listen_fd, int timeout_ms) {
  pollfd p{listen_fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return -1;
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace securechannel::testing
