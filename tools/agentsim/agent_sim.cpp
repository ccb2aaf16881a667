// The simulated agent's side of registration and of the request channel.
#include "tools/agentsim/agent_sim.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>

#include "base/platform.h"
#include "base/registration_format.h"

#include "securechannel/connection.h"

namespace agentsim {

namespace platform = velmira::platform;

namespace {
using velmira::kTerminatorLen;

// Plays the agent's end of a console connection, over plain TCP or, when a TLS context is set,
// through a TlsLink. A descriptor comes from connect_and_register or adopt, and must be there
// before serving starts. serve_once then receives bytes, replies to probes, gathers the rest in
// pending_ up to a terminator, records the request and passes it to answer, which sends what the
// current Behaviour asks for. The mutex mu_ guards the behaviour and the recorded requests, and
// cv_ wakes threads waiting for a request or for the close.
pollfd poll_entry(int fd) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  return p;
}

bool ends_with_terminator(const std::string& s) {
  // The length test comes first: on a shorter string the subtraction would wrap and compare would
  // throw.
  return s.size() >= kTerminatorLen && s.compare(s.size() - kTerminatorLen, kTerminatorLen, kTerminator) == 0;
}
}  // namespace

namespace {
// Writes a first message into a string long enough for all of it.
template <typename Fill>
std::string first_message(std::size_t fields_size, bool terminator, Fill fill) {
  std::string m(
      fields_size + velmira::kRegistrationHeadLen + velmira::kHeapNoticePrefixLen + 2 * kTerminatorLen + 1,
      '\0');
  velmira::FirstMessageWriter w(m.data(), m.size(), m.size() - 1, terminator);
  fill(w);
  m.resize(w.finish());
  return m;
}
}  // namespace

std::string build_registration(const Registration& r) {
  if (!r.raw.empty()) return r.raw;
  const std::string* fields[] = {&r.vendor,      &r.version,     &r.agent_id,  &r.os,
                                 &r.user,        &r.log_level,   &r.max_heap,  &r.cpu_count,
                                 &r.jvm_id_prop, &r.jvm_group_id_prop, &r.addresses,
                                 &r.rmi_port,    &r.pool,        &r.opt_level, &r.input_args};
  static_assert(std::size(fields) == velmira::kRegistrationFields);
  std::size_t size = 0;
  for (const std::string* f : fields) size += f->size() + 1;
  return first_message(size, r.terminator, [&](velmira::FirstMessageWriter& w) {
    w.registration_head(r.status, r.db);
    for (const std::string* f : fields) w.field(*f);
  });
}

std::string build_heap_notice(const Registration& r, const std::string& text, bool terminator) {
  const std::string* fields[] = {&r.vendor, &r.version, &r.agent_id, &r.os, &text};
  static_assert(std::size(fields) == velmira::kHeapNoticeFields);
  std::size_t size = 0;
  for (const std::string* f : fields) size += f->size() + 1;
  return first_message(size, terminator, [&](velmira::FirstMessageWriter& w) {
    w.heap_notice_head();
    for (const std::string* f : fields) w.field(*f);
  });
}

int connect_to(const std::string& host, int port, const std::string& source) {
  struct addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  platform::net_startup();
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (struct addrinfo* a = res; a != nullptr; a = a->ai_next) {
    fd = platform::open_socket(true);
    if (fd < 0) continue;
    if (!source.empty()) {
      // The port stays 0, so the system picks a free one on the source address.
      struct sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &local.sin_addr);
      if (!platform::bind_address(fd, local)) {
        platform::sock_close(fd);
        fd = -1;
        continue;
      }
    }
    if (platform::connect_address(fd, a->ai_addr, a->ai_addrlen)) break;
    platform::sock_close(fd);
    // Back to -1, so that running out of addresses returns failure and not a closed descriptor.
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd >= 0) platform::set_nodelay(fd);
  return fd;
}

// A simulated agent may be made to stall on purpose; its sends wait as long
// as the console lets them.
bool send_all(int fd, const void* data, std::size_t len) {
  securechannel::Connection c = securechannel::plain_connection(fd);
  return securechannel::conn_write_all(c, data, len, INT_MAX);
}

Agent::Agent(std::string host, int port, Registration reg, Behaviour behaviour)
    : host_(std::move(host)), port_(port), reg_(std::move(reg)), behaviour_(std::move(behaviour)) {}

Agent::~Agent() {
  // The threads use link_ and fd_, so they must have ended before either is released.
  stop();
  link_.reset();
  if (fd_ >= 0) platform::sock_close(fd_);
}

bool Agent::open_link(int* fd, std::unique_ptr<TlsLink>* link) {
  *fd = connect_to(host_, port_, source_);
  if (*fd < 0) return false;
  if (!tls_) return true;
  *link = std::make_unique<TlsLink>();
  // When the handshake fails, *fd stays open and the caller has to close it.
  return (*link)->connect(*tls_, *fd, host_, 10000);
}

bool Agent::send_link(const void* data, std::size_t len) {
  return link_ ? link_->send_all(data, len) : send_all(fd_, data, len);
}

bool Agent::connect_and_register() {
  if (!open_link(&fd_, &link_)) return false;
  std::string msg = build_registration(reg_);
  return send_link(msg.data(), msg.size());
}

// The agent now owns fd and closes it in its destructor. No link is created, so traffic is plain.
void Agent::adopt(int fd) { fd_ = fd; }

// Call once: stop_ is never cleared, and assigning over a running thread would terminate the
// program.
void Agent::start() { thread_ = std::thread([this] { serve(); }); }

void Agent::stop() {
  stop_.store(true);
  // The serving thread goes first because answer() on it may start a notice thread. A pool serving
  // this agent must be finished with it before this call.
  if (thread_.joinable()) thread_.join();
  if (notice_thread_.joinable()) notice_thread_.join();
}

bool Agent::send_heap_notice(const std::string& text, bool terminator) {
  // Own descriptor and link, because this can run on notice_thread_ while fd_ is being served.
  int fd = -1;
  std::unique_ptr<TlsLink> link;
  bool ok = open_link(&fd, &link);
  std::string msg = build_heap_notice(reg_, text, terminator);
  if (ok) ok = link ? link->send_all(msg.data(), msg.size()) : send_all(fd, msg.data(), msg.size());
  // Wait for the console to close the notice's connection.
  pollfd p = poll_entry(fd);
  char drop[64];
  // Waits at most about ten seconds (100 polls of 100 ms). The outcome does not change ok, which
  // reports only the sending.
  for (int i = 0; ok && i < 100 && platform::sock_poll(&p, 1, 100) >= 0; ++i) {
    if (p.revents == 0) continue;
    long n = link ? link->recv(drop, sizeof drop) : platform::sock_recv(fd, drop, sizeof drop);
    if (n == 0 || n == -1) break;
  }
  link.reset();
  if (fd >= 0) platform::sock_close(fd);
  return ok;
}

std::vector<std::string> Agent::requests() const {
  std::lock_guard<std::mutex> hold(mu_);
  return requests_;
}

bool Agent::wait_requests(std::size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> hold(mu_);
  return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                      [&] { return requests_.size() >= n; });
}

bool Agent::wait_closed(int timeout_ms) const {
  std::unique_lock<std::mutex> hold(mu_);
  return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return closed_.load(); });
}

void Agent::set_behaviour(Behaviour b) {
  std::lock_guard<std::mutex> hold(mu_);
  behaviour_ = std::move(b);
}

Behaviour Agent::behaviour() const {
  // Returns a copy, so an answer under way keeps its settings. The mutex is not recursive: don't
  // call this while holding mu_.
  std::lock_guard<std::mutex> hold(mu_);
  return behaviour_;
}

void Agent::pause_ms(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Sleeps in slices of at most 10 ms so that stop() is noticed soon; zero or less returns at
  // once.
  while (!stop_.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 10 ? ms : 10));
}

void Agent::serve() {
  while (!stop_.load() && serve_once(50)) {
  }
}

bool Agent::serve_once(int wait_ms) {
  if (closed_.load()) return false;
  // One receive at a time per thread, whichever agent it serves.
  thread_local std::vector<char> buf(1 << 16);
  // Data already decrypted inside the link would not make the socket readable, so polling then
  // could wait in vain.
  if (!link_ || !link_->pending()) {
    pollfd p = poll_entry(fd_);
    // True means the connection is still open, not that something was served.
    if (platform::sock_poll(&p, 1, wait_ms) <= 0) return true;
  }
  ssize_t n = link_ ? link_->recv(buf.data(), buf.size()) : platform::sock_recv(fd_, buf.data(), buf.size());
  if (n == -2) return true;  // a TLS record without data, or part of one
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    // Set under the mutex although atomic: otherwise a waiter between its test and its sleep could
    // miss the wake-up.
    std::lock_guard<std::mutex> hold(mu_);
    closed_.store(true);
    cv_.notify_all();
    return false;
  }
  // A receive that is all "PING" is the liveness probe.
  if (pending_.empty() && (n == 5 || n == 4) && std::memcmp(buf.data(), velmira::kPing, 4) == 0 &&
      (n == 4 || buf[4] == '\0')) {
    // Counted even in silent mode, and never listed in requests_. The empty pending_ test keeps a
    // piece of a longer request that reads "PING" from counting as a probe.
    pings_.fetch_add(1);
    Behaviour b = behaviour();
    if (b.mode != Mode::kSilent) send_link(b.ping_reply.data(), b.ping_reply.size());
    return true;
  }
  pending_.append(buf.data(), static_cast<std::size_t>(n));
  if (!ends_with_terminator(pending_)) return true;
  std::string request = pending_.substr(0, pending_.size() - kTerminatorLen);
  pending_.clear();
  {
    // The lock ends with this block because answer() takes mu_ again. A waiter may therefore see
    // the request before its answer is sent.
    std::lock_guard<std::mutex> hold(mu_);
    requests_.push_back(request);
    cv_.notify_all();
  }
  answer(request);
  return !closed_.load();
}

void Agent::answer(const std::string& request) {
  const Behaviour b = behaviour();
  if (request.find(velmira::kCzpRequest) != std::string::npos || b.mode == Mode::kSilent) return;
  // An empty command turns this off; find would otherwise match every request.
  if (!b.heap_dump_command.empty() && request.find(b.heap_dump_command) != std::string::npos) {
    std::string started = std::string(velmira::kHeapDumpStarted) + velmira::kUS + kTerminator;
    send_link(started.data(), started.size());
    if (!b.send_notice) return;
    // A thread must be joined before it is replaced, so a second dump request waits here until the
    // first notice is done.
    if (notice_thread_.joinable()) notice_thread_.join();
    // b is captured by value since this call returns long before the delay ends. stop() shortens
    // the delay, but the notice is still sent.
    notice_thread_ = std::thread([this, b] {
      pause_ms(b.notice_delay_ms);
      send_heap_notice(b.heap_notice_text);
    });
    return;
  }
  std::string text = b.echo ? request : b.answer;
  // The first matching entry wins, even over echo: with "a" listed before "ab", a request "xab"
  // gets the reply for "a".
  for (const auto& [word, reply] : b.answers_for)
    if (request.find(word) != std::string::npos) {
      text = reply;
      break;
    }
  switch (b.mode) {
    case Mode::kCloseMidAnswer: {
      std::string whole = text + kTerminator;
      send_link(whole.data(), whole.size() / 2);
      // Only shut down, not closed: fd_ stays owned until the destructor. Setting closed_ below
      // ends serving from this side.
      platform::sock_shutdown(fd_);
      std::lock_guard<std::mutex> hold(mu_);
      closed_.store(true);
      cv_.notify_all();
      return;
    }
    case Mode::kResetMidAnswer: {
      // A killed process: the kernel resets a connection closed with a zero
      // linger. A fresh unconnected socket takes fd_'s number, so that stop()
      // still has a descriptor of its own to close.
      std::string whole = text + kTerminator;
      send_link(whole.data(), whole.size() / 2);
      if (!platform::reset_in_place(fd_)) platform::sock_shutdown(fd_);
      std::lock_guard<std::mutex> hold(mu_);
      closed_.store(true);
      cv_.notify_all();
      return;
    }
    case Mode::kGarbage: {
      static const char garbage[] = "\x01\x02garbage|\t|\x7f";
      // The size leaves out the literal's own closing NUL.
      send_link(garbage, sizeof garbage - 1);
      return;
    }
    case Mode::kOverlong:
      // Built once: large answers are sent as they are.
      if (overlong_.size() != b.overlong_bytes + kTerminatorLen)
        overlong_ = std::string(b.overlong_bytes, 'x') + kTerminator;
      send_link(overlong_.data(), overlong_.size());
      return;
    // Normal and slow answers go on below; silent mode has already returned.
    default:
      break;
  }
  std::string whole = text + kTerminator;
  if (b.mode == Mode::kSlow) {
    pause_ms(b.slow_ms);
    // Ten bytes with chunk 4 go out as 4, 4 and 2, with a pause after the first two. The
    // terminator keeps whole from being empty, so step is never 0.
    std::size_t step = b.chunk == 0 ? whole.size() : b.chunk;
    for (std::size_t off = 0; off < whole.size() && !stop_.load(); off += step) {
      std::size_t len = whole.size() - off < step ? whole.size() - off : step;
      if (!send_link(whole.data() + off, len)) return;
      if (off + len < whole.size()) pause_ms(b.chunk_pause_ms);
    }
    return;
  }
  send_link(whole.data(), whole.size());
}

}  // namespace agentsim
