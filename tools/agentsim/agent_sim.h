// A simulated agent: connects to the console's listener, registers as a
// Java agent ("AJVM") or a DB agent ("AJDB"), answers PING and answers every
// request with configurable text followed by the terminator. It can also
// report a heap dump and send the completion notice on a fresh connection,
// and misbehave on purpose. Used by the tests, the demo and the benchmarks.
//
// Thread-safety: an Agent serves its connection on one background thread
// (its own, or a ServerPool's); the observers (requests, pings, wait_*) and set_behaviour may be called
// from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/agentsim/tls_client.h"
#include "base/registration_format.h"
#include "base/wire_format.h"

namespace agentsim {

using velmira::kTerminator;

// The registration message. Each field is sent as given; "^" stands for no
// value. Fields after the last non-empty optional one are still sent.
struct Registration {
  char status = velmira::kAgentActive;
  bool db = false;  // "JDB" instead of "JVM"
  std::string vendor = "Simvendor";
  std::string version = "1.0";
  std::string agent_id = "7001";
  std::string os = "Linux";
  std::string user = "sim";
  std::string log_level = "0";
  std::string max_heap = "512";
  std::string cpu_count = "4";
  std::string jvm_id_prop = "^";
  std::string jvm_group_id_prop = "^";
  std::string addresses = "";
  std::string rmi_port = "0";
  std::string pool = "pool1";
  std::string opt_level = "0";
  std::string input_args = "-Xmx512m";
  bool terminator = true;
  std::string raw;  // when not empty, sent instead of the message built above
};

std::string build_registration(const Registration& reg);

// "JVM Heap:vendor|version|agentId|os|text", with the terminator when asked.
std::string build_heap_notice(const Registration& reg, const std::string& text, bool terminator);

enum class Mode {
  kNormal,
  kSilent,          // reads everything, answers nothing (not even PING)
  kCloseMidAnswer,  // sends half of the answer, then closes
  kResetMidAnswer,  // sends half of the answer, then dies: the connection is reset
  kGarbage,         // answers bytes without a terminator
  kSlow,            // waits slow_ms, then sends the answer in chunk-byte pieces
  kOverlong,        // answers overlong_bytes bytes of 'x'
};

struct Behaviour {
  std::string answer = "OK\x1f";  // text sent before the terminator
  bool echo = false;              // answer with the request text instead
  // Requests containing .first are answered .second in place of answer.
  std::vector<std::pair<std::string, std::string>> answers_for;
  Mode mode = Mode::kNormal;
  int slow_ms = 0;
  std::size_t chunk = 0;  // kSlow: piece size (0 = one piece)
  int chunk_pause_ms = 0;
  std::size_t overlong_bytes = 0;
  std::string ping_reply = std::string(velmira::kPingReply, sizeof velmira::kPingReply);
  // A request containing this word is answered "JVM Heap dump started." and
  // a heap-dump notice follows after notice_delay_ms on a fresh connection.
  std::string heap_dump_command = "heapdump";
  bool send_notice = true;
  std::string heap_notice_text = "Heap dump written to /tmp/sim.hprof";
  int notice_delay_ms = 50;
};

// Connects to host:port over TCP, from source (an IPv4 address) when it is
// not empty. Returns the descriptor or -1.
int connect_to(const std::string& host, int port, const std::string& source = "");
// Sends all len bytes on a plain TCP connection (securechannel's full write).
bool send_all(int fd, const void* data, std::size_t len);

class Agent {
 public:
  Agent(std::string host, int port, Registration reg = {}, Behaviour behaviour = {});
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Connections start from this local IPv4 address (for example another
  // loopback address, so that the console sees another host).
  void set_source_address(std::string source) { source_ = std::move(source); }
  // Every connection of this agent runs over TLS with this client context
  // (an agent wallet); set before connect_and_register.
  void set_tls(std::shared_ptr<TlsClient> tls) { tls_ = std::move(tls); }
  // Connects and sends the registration message. False when either failed.
  bool connect_and_register();
  // Adopts an already connected descriptor (no registration is sent).
  void adopt(int fd);
  // Serves the connection on a background thread until stop() or until the
  // console closes it.
  void start();
  void stop();
  // Serves what has arrived, waiting up to wait_ms for it, on the caller's
  // thread: one thread may serve many agents this way instead of start().
  // False once the connection is closed.
  bool serve_once(int wait_ms);
  // True when a TLS record already read holds data not yet served.
  bool has_buffered() const { return link_ && link_->pending(); }

  // Sends a heap-dump notice on a fresh connection (and closes it).
  bool send_heap_notice(const std::string& text, bool terminator = true);

  // Requests received, without their terminator, in order.
  std::vector<std::string> requests() const;
  int pings() const { return pings_.load(); }
  // True once the console has closed the connection.
  bool closed_by_console() const { return closed_.load(); }
  bool wait_requests(std::size_t n, int timeout_ms) const;
  bool wait_closed(int timeout_ms) const;

  const Registration& registration() const { return reg_; }
  // Applies to the requests that arrive from now on.
  void set_behaviour(Behaviour b);
  Behaviour behaviour() const;
  int fd() const { return fd_; }

 private:
  void serve();
  void answer(const std::string& request);
  void pause_ms(int ms);
  // A fresh connection to the console, with its TLS session when the agent
  // has a wallet. False when either failed.
  bool open_link(int* fd, std::unique_ptr<TlsLink>* link);
  bool send_link(const void* data, std::size_t len);

  std::string host_;
  int port_;
  std::string source_;
  Registration reg_;
  Behaviour behaviour_;  // guarded by mu_
  std::shared_ptr<TlsClient> tls_;
  int fd_ = -1;
  std::unique_ptr<TlsLink> link_;  // the session on fd_ with TLS
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::atomic<int> pings_{0};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> requests_;  // guarded by mu_
  std::thread notice_thread_;
  std::string overlong_;  // serve thread only
  std::string pending_;   // serve thread only: a request not yet whole
};

}  // namespace agentsim
