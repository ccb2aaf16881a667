// Test harness for dorvat: a console listener on loopback that accepts the
// agent, reads its registration and exchanges requests with it, over plain
// TCP or as a TLS server with a wallet (securechannel's server side), and
// the agent program itself, run as a child process with its standard error
// captured in a file. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "securechannel/connection.h"
#include "base/wire_format.h"
#include "tests/unit/support/text_split.h"

namespace dorvat::testing {

inline constexpr const auto& kTerm = velmira::kTerminator;

using std::chrono::milliseconds;

class FakeConsole {
 public:
  FakeConsole();  // plain TCP; listens on 127.0.0.1, port chosen by the system
  // A TLS console with the wallet in wallet_dir, listening on address (a
  // loopback address). The TLS set-up is the test process's: the last
  // console made decides it.
  FakeConsole(const std::string& wallet_dir, const std::string& password, const char* address = "127.0.0.1");
  ~FakeConsole();
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;
  int port() const { return port_; }
  const std::string& address() const { return address_; }
  bool secure() const { return secure_; }

  // Accepts the next agent connection, with the TLS handshake on a secure
  // console; false after the time-out or when the handshake failed (then
  // handshake_result() is non-zero and the descriptor stays open).
  bool accept_agent(milliseconds limit = milliseconds(10000));
  int handshake_result() const { return handshake_rc_; }
  // The accepted connection's descriptor (-1 when none).
  int link() const { return conn_.fd; }
  // Reads the raw bytes arriving on the descriptor within limit, without
  // TLS, until the agent closes.
  std::string read_raw(milliseconds limit);
  // The agent's local port on the accepted connection.
  int agent_port() const;

  // Reads until the received bytes end with the terminator; returns them
  // without it. Empty, with *ok false, after the time-out or at the end of
  // the stream.
  std::string read_message(milliseconds limit = milliseconds(10000), bool* ok = nullptr);
  // Reads whatever arrives within limit (for "no answer" checks).
  std::string read_available(milliseconds limit);
  // Sends raw bytes.
  void send_raw(const std::string& bytes);
  // Sends text and the terminator, then reads one answer.
  std::string exchange(const std::string& request, milliseconds limit = milliseconds(10000));
  // Closes the accepted connection.
  void close_link();

 private:
  void listen_on(const char* address);

  int listen_fd_ = -1;
  securechannel::Connection conn_;
  int port_ = 0;
  std::string address_;
  bool secure_ = false;
  int handshake_rc_ = 0;
};

class DorvatProcess {
 public:
  // Starts the test build of dorvat with these arguments (and the given
  // standard input text, when not empty); LOGNAME is set to "dvuser".
  explicit DorvatProcess(const std::vector<std::string>& args, const std::string& stdin_text = "",
                         bool with_logname = true);
  // Kills the program if it still runs; a sanitizer report on its standard
  // error fails the running test.
  ~DorvatProcess();

  pid_t pid() const { return pid_; }
  // Waits for the exit; the exit status, or -1 after the time-out.
  int wait_exit(milliseconds limit = milliseconds(10000));
  // Standard error so far.
  std::string err() const;
  // Standard output so far.
  std::string out() const;
  // Waits until standard error contains text; false after the time-out.
  bool wait_for_err(const std::string& text, milliseconds limit = milliseconds(10000)) const;
  // Number of open descriptors of the program.
  int open_fds() const;

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string err_path_;
  std::string out_path_;
};

// The sanitizer report in a program's standard error text, from its first
// line on; empty when there is none.
std::string sanitizer_report(const std::string& err_text);

// The arguments that start dorvat against console with a plain TCP link.
std::vector<std::string> plain_args(const FakeConsole& console, std::vector<std::string> extra = {});

// The arguments that start dorvat against console over TLS with the wallet
// in wallet_dir; the password is given separately (option or standard
// input).
std::vector<std::string> secure_args(const FakeConsole& console, const std::string& wallet_dir,
                                     std::vector<std::string> extra = {});

using velmira::testing::split;

}  // namespace dorvat::testing
