// Test harness for dorvat: console listener and agent process.
#include "fake_console.h"

#include "securechannel/yolqv.h"
#include "tests/unit/support/proc_entries.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace dorvat::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps at zero because poll takes a negative time-out as wait forever. Part milliseconds are cut
// off, so 0.9 ms left gives 0.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The time left is worked out afresh on each pass, so a signal that interrupts poll does not
// lengthen the wait. Hang-up and error events also count as readable; the read that follows then
// reports them.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void FakeConsole::listen_on(const char* address) {
  address_ = address;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname below
  // fetches it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) throw std::runtime_error("console address");
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 10) != 0)
    throw std::runtime_error("console listener");
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

FakeConsole::FakeConsole() { listen_on("127.0.0.1"); }

FakeConsole::FakeConsole(const std::string& wallet_dir, const std::string& password, const char* address)
    : secure_(true) {
  if (securechannel::YolInitializeAllQvStuff(wallet_dir.c_str(), password.c_str(), securechannel::kQvServer) != 0)
    throw std::runtime_error("console TLS set-up");
  listen_on(address);
}

FakeConsole::~FakeConsole() {
  close_link();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool FakeConsole::accept_agent(milliseconds limit) {
  // Only one link is held at a time. The handshake result is reset too, so a false return with a
  // result of 0 means that no connection was accepted.
  close_link();
  handshake_rc_ = 0;
  // One deadline covers both stages: with a limit of 10000 ms and a connection after 4000 ms,
  // about 6000 ms remain for the handshake.
  auto deadline = Clock::now() + limit;
  if (!wait_readable(listen_fd_, deadline)) return false;
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  conn_ = securechannel::plain_connection(fd);
  if (!secure_) return true;
  conn_.secure = true;
  conn_.server = true;
  handshake_rc_ = securechannel::YolQvCreateNewContext(&conn_, nullptr, remaining_ms(deadline));
  return handshake_rc_ == 0;
}

int FakeConsole::agent_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getpeername(conn_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

std::string FakeConsole::read_message(milliseconds limit, bool* ok) {
  auto deadline = Clock::now() + limit;
  std::string got;
  const std::string term = kTerm;
  // Only the tail of all bytes so far is compared, so a terminator split between two reads is
  // still found, and one in the middle of the data does not end the message. The size test comes
  // first to keep the subtraction from wrapping below zero.
  while (got.size() < term.size() || got.compare(got.size() - term.size(), term.size(), term) != 0) {
    if (securechannel::conn_wait_readable(conn_, remaining_ms(deadline)) != 1) {
      if (ok != nullptr) *ok = false;
      return {};
    }
    char chunk[65536];
    ssize_t n = securechannel::conn_read(conn_, chunk, sizeof chunk);
    if (n <= 0) {
      if (ok != nullptr) *ok = false;
      return {};
    }
    got.append(chunk, static_cast<std::size_t>(n));
  }
  if (ok != nullptr) *ok = true;
  return got.substr(0, got.size() - term.size());
}

std::string FakeConsole::read_available(milliseconds limit) {
  auto deadline = Clock::now() + limit;
  std::string got;
  while (securechannel::conn_wait_readable(conn_, remaining_ms(deadline)) == 1) {
    char chunk[65536];
    ssize_t n = securechannel::conn_read(conn_, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

std::string FakeConsole::read_raw(milliseconds limit) {
  auto deadline = Clock::now() + limit;
  std::string got;
  // Reads the socket beneath TLS, so it also works after a failed handshake. Without a link the
  // descriptor is negative and the result is empty.
  while (conn_.fd >= 0 && wait_readable(conn_.fd, deadline)) {
    char chunk[65536];
    ssize_t n = ::recv(conn_.fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

void FakeConsole::send_raw(const std::string& bytes) {
  securechannel::conn_write_all(conn_, bytes.data(), bytes.size(), 10000);
}

std::string FakeConsole::exchange(const std::string& request, milliseconds limit) {
  send_raw(request + kTerm);
  return read_message(limit);
}

void FakeConsole::close_link() {
  if (conn_.fd >= 0) {
    securechannel::conn_release(conn_);  // close_notify first on a TLS link
    ::close(conn_.fd);
  }
  // A fresh Connection drops the closed descriptor number; otherwise a second call, such as the
  // destructor's, could close an unrelated file that had been given the same number.
  conn_ = securechannel::Connection{};
}

DorvatProcess::DorvatProcess(const std::vector<std::string>& args, const std::string& stdin_text,
                             bool with_logname) {
  char tmpl[] = "/tmp/dorvat-err-XXXXXX";
  int err_fd = ::mkstemp(tmpl);
  err_path_ = tmpl;
  char out_tmpl[] = "/tmp/dorvat-out-XXXXXX";
  int out_fd = ::mkstemp(out_tmpl);
  out_path_ = out_tmpl;
  int in_pipe[2];
  if (::pipe(in_pipe) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(err_fd);
    ::close(out_fd);
    if (with_logname)
      ::setenv("LOGNAME", "dvuser", 1);
    else
      ::unsetenv("LOGNAME");
    std::vector<char*> argv;
    std::string prog = DORVAT_TESTHOOKS_PATH;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(prog.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(err_fd);
  ::close(out_fd);
  ::close(in_pipe[0]);
  if (!stdin_text.empty()) {
    ssize_t n = ::write(in_pipe[1], stdin_text.data(), stdin_text.size());
    (void)n;
  }
  ::close(in_pipe[1]);
}

DorvatProcess::~DorvatProcess() {
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A sanitizer build of the program reports on its standard error and
  // runs on (ThreadSanitizer) or is killed here before it could exit with
  // its error status: the report itself fails the test.
  std::string report = sanitizer_report(err());
  if (!report.empty()) ADD_FAILURE() << "dorvat (pid " << pid_ << ") reported:\n" << report;
  ::unlink(err_path_.c_str());
  ::unlink(out_path_.c_str());
}

int DorvatProcess::wait_exit(milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    // Asked before the deadline is checked, so a limit of 0 still makes one query and returns -1
    // for a running program.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // Death by signal maps to 128 plus its number, as in a shell: SIGKILL, 9, gives 137. A
      // failed execv shows as 127.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::string DorvatProcess::err() const {
  std::ifstream f(err_path_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string DorvatProcess::out() const {
  std::ifstream f(out_path_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool DorvatProcess::wait_for_err(const std::string& text, milliseconds limit) const {
  auto deadline = Clock::now() + limit;
  // The file is read whole on each pass, so text written before the call matches at once.
  while (err().find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

int DorvatProcess::open_fds() const { return velmira::testing::open_descriptors(pid_); }

std::string sanitizer_report(const std::string& err_text) {
  static const char* const kMarks[] = {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                                       "ERROR: LeakSanitizer", "runtime error:"};
  std::size_t first = std::string::npos;
  // npos is the largest size_t, so a mark that is absent loses to one that is found, and first
  // stays npos only if none occurs.
  for (const char* mark : kMarks) first = std::min(first, err_text.find(mark));
  if (first == std::string::npos) return {};
  // Backs up to the start of the marked line, because a runtime error line has its source position
  // in front of the mark. With a line end at 2 and the mark at 12, the report starts at 3.
  std::size_t line = err_text.rfind('\n', first);
  return err_text.substr(line == std::string::npos ? 0 : line + 1);
}

std::vector<std::string> plain_args(const FakeConsole& console, std::vector<std::string> extra) {
  std::vector<std::string> args = {"yolconshost=127.0.0.1", "yolconsport=" + std::to_string(console.port()),
                                   "yolsecurecommunication=2", "yolwalletlocation=file:/nowhere",
                                   "yolwalletpassword=unused", "yoljvmid=dbagent1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> secure_args(const FakeConsole& console, const std::string& wallet_dir,
                                     std::vector<std::string> extra) {
  std::vector<std::string> args = {"yolconshost=" + console.address(), "yolconsport=" + std::to_string(console.port()),
                                   "yolsecurecommunication=1", "yolwalletlocation=file:" + wallet_dir,
                                   "yoljvmid=dbagent1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace dorvat::testing
