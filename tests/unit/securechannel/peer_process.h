// An `openssl` command run as a real TLS peer: its standard input is a
// pipe the test writes to, its standard output and error go to files the
// test searches. Every wait is bounded; the destructor kills what is left.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace securechannel::testing {

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts `openssl args...` with its output files in dir, ending the
  // process this object ran before. False on error.
  bool start(const std::vector<std::string>& args, const std::string& dir);

  bool write_stdin(const std::string& text);
  void close_stdin();

  // Waits until the standard output (or error) holds needle.
  bool wait_stdout(const std::string& needle, int timeout_ms);
  bool wait_stderr(const std::string& needle, int timeout_ms);

  std::string stdout_text() const;
  std::string stderr_text() const;

  // The exit status, or -1 when the process has not ended in time.
  int wait_exit(int timeout_ms);

  void signal(int sig);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// A port on 127.0.0.1 that was free a moment ago, for a peer that cannot
// report the port it bound (`openssl s_server -quiet`).
int reserve_port();

// Connects to 127.0.0.1:port, retrying while the peer is not yet
// listening, for at most timeout_ms. The descriptor or -1.
int connect_loopback(int port, int timeout_ms);

// A listening socket on 127.0.0.1, port 0; *port receives the port.
int listen_loopback(int* port);

// Accepts one connection within timeout_ms; -1 on time-out.
int accept_within(int listen_fd, int timeout_ms);

}  // namespace securechannel::testing
