// The admission of agent connections on the helper thread.
#include "velmira/link/admission.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "securechannel/io_wait.h"
#include "securechannel/yolqv.h"
#include "velmira/channel/connection.h"
#include "velmira/common/console_messages.h"
#include "base/platform.h"

namespace velmira::link {

namespace {

constexpr int kIdleWaitMs = 10000;
// After a failed accept (descriptors exhausted, say) the listening socket is
// left alone this long instead of being retried at once, over and over.
constexpr long long kAcceptPauseMs = 100;

void set_blocking(int fd, bool blocking) { platform::set_nonblocking(fd, !blocking); }

pollfd poll_entry(int fd, short events) {
  pollfd p{};
  p.fd = fd;
  p.events = events;
  return p;
}

}  // namespace

struct Admission::Pending {
  std::uint64_t seq = 0;  // accept order
  Incoming c;
  bool handshaking = false;  // else the first message is being read
  short events = POLLIN;
  long long accepted_ms = 0;
  long long deadline_ms = 0;  // of the current stage
  std::string text;
  bool done = false;
};

Admission::Admission(int lfd, int port, int threads)
    : lfd_(lfd), port_(port), wanted_(std::clamp(threads, 1, kMaxThreads)) {}

Admission::~Admission() {
  stop();
}

bool Admission::start() {
  if (!stop_.ok() || !ready_.ok()) return false;
  set_blocking(lfd_, false);
  for (int i = 0; i < wanted_; ++i) {
    try {
      workers_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  return !workers_.empty();
}

bool Admission::take(Admitted* out, int* retry_ms) {
  MutexLock hold(queue_lock_);
  *retry_ms = -1;
  if (queue_.empty()) {
    ready_.drain();
    return false;
  }
  auto first = queue_.begin();
  const long long now = securechannel::monotonic_ms();
  // Due at once unless a connection accepted before it is under way and
  // moving; then when that one stops moving, or at the grace's end.
  long long due = now;
  long long moving_until = 0;
  for (auto u = under_way_.begin(); u != under_way_.end() && u->first < first->first; ++u)
    moving_until = std::max(moving_until, u->second + kOrderGraceMs);
  if (moving_until > now) due = std::min(moving_until, first->second.ready_ms + kOrderGraceMs);
  if (due > now) {
    ready_.drain();  // signalled again by the next hand-over or ending
    *retry_ms = static_cast<int>(due - now);
    return false;
  }
  *out = std::move(first->second.a);
  queue_.erase(first);
  return true;
}

void Admission::stop() {
  if (!workers_.empty()) {
    stop_.signal();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }
  MutexLock hold(queue_lock_);
  for (auto& [seq, q] : queue_) release_incoming(q.a.c);
  queue_.clear();
  under_way_.clear();
}

void Admission::hand_over(Pending& p, FirstMessage verdict, int err) {
  // Blocking again, TLS or not: an exchange's read waits in the receive
  // itself, bounded by the socket's receive time-out; the TLS calls that
  // must not block say so per call (securechannel's NoWait).
  set_blocking(p.c.conn.fd, true);
  Admitted a;
  a.c = p.c;
  a.read = verdict;
  a.read_errno = err;
  if (verdict == FirstMessage::kRead) a.message = std::move(p.text);
  p.c.conn = securechannel::Connection{};
  p.done = true;
  {
    MutexLock hold(queue_lock_);
    under_way_.erase(p.seq);
    queue_[p.seq] = Queued{std::move(a), securechannel::monotonic_ms()};
  }
  ready_.signal();
}

void Admission::finished(Pending& p) {
  p.done = true;
  bool waiting;
  {
    MutexLock hold(queue_lock_);
    under_way_.erase(p.seq);
    waiting = !queue_.empty();
  }
  if (waiting) ready_.signal();  // what waited for it may be due now
}

// Takes what has arrived. False when p is finished (handed over).
bool Admission::read_some(Pending& p) {
  securechannel::Connection& conn = p.c.conn;
  char chunk[16384];
  for (;;) {
    // Bytes on the socket may be part of a record, or a record without
    // data: a TLS read is made only when it cannot block.
    if (conn.ssl != nullptr && securechannel::conn_wait_readable(conn, 0) == 0) return true;
    ssize_t n = securechannel::conn_read(conn, chunk, sizeof chunk);
    if (n < 0) {
      int err = errno;
      if (conn.ssl == nullptr && (err == EAGAIN || err == EWOULDBLOCK)) return true;
      if (p.text.empty())
        hand_over(p, FirstMessage::kFailed, err);
      else
        hand_over(p, end_first_message(p.text), 0);
      return false;
    }
    if (n == 0) {
      hand_over(p, end_first_message(p.text), 0);
      return false;
    }
    FirstMessage v = add_first_message_bytes(&p.text, chunk, static_cast<std::size_t>(n));
    if (v != FirstMessage::kPartial) {
      hand_over(p, v, 0);
      return false;
    }
  }
}

bool Admission::advance(Pending& p) {
  if (!p.handshaking) return read_some(p);
  int step = securechannel::qv_handshake_step(&p.c.conn);
  switch (step) {
    case securechannel::kQvStepWantRead:
      p.events = POLLIN;
      return true;
    case securechannel::kQvStepWantWrite:
      p.events = POLLOUT;
      return true;
    case securechannel::kQvStepDone:
      p.handshaking = false;
      p.events = POLLIN;
      p.deadline_ms = std::min(securechannel::monotonic_ms() + kFirstMessageMs, p.accepted_ms + kHandshakeMs);
      return read_some(p);
    default:
      securechannel::qv_handshake_failed(&p.c.conn, false);
      channel::close_connection(p.c.conn);
      finished(p);
      return false;
  }
}

void Admission::accept_some(std::vector<Pending>& pending) {
  // One thread alone takes the whole backlog; one of several takes one
  // connection and leaves the next to a thread that is free.
  for (int taken = 0; wanted_ == 1 || taken < 1;) {
    Pending p;
    int fd;
    {
      // The accept and its number in one step: helpers that accept at once
      // number their connections in the order the system gave them.
      MutexLock hold(queue_lock_);
      fd = platform::accept_nonblocking(lfd_);
      int err = errno;
      if (fd >= 0) {
        p.seq = next_seq_++;
        under_way_[p.seq] = securechannel::monotonic_ms();
      }
      errno = err;
    }
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Every helper meets the same failure: the one that starts the pause
      // reports it.
      int err = errno;
      long long now = securechannel::monotonic_ms();
      long long seen = accept_pause_until_.load();
      if (seen <= now && accept_pause_until_.compare_exchange_strong(seen, now + kAcceptPauseMs))
        cons_error(err, "YOL Console: Err accepting conn on port %d", port_);
      return;
    }
    ++taken;
    p.c.conn = channel::console_connection(fd, nullptr);
    p.accepted_ms = securechannel::monotonic_ms();
    if (!p.c.conn.secure) {
      p.deadline_ms = p.accepted_ms + kFirstMessageMs;
      pending.push_back(std::move(p));
      continue;
    }
    if (channel::take_fd_entry(fd) < 0) {
      // The connection cannot be given to the TLS layer: refused.
      cons_msg("Error no FD free\n");
      platform::sock_shutdown(fd);
      platform::sock_close(fd);
      finished(p);
      continue;
    }
    // Without a TLS context (a failed set-up) the connection is refused
    // here, reported once; nothing is read from it.
    if (securechannel::qv_new_session(&p.c.conn, nullptr) != 0) {
      channel::close_connection(p.c.conn);
      finished(p);
      continue;
    }
    p.handshaking = true;
    p.deadline_ms = p.accepted_ms + kHandshakeMs;
    pending.push_back(std::move(p));
    if (!advance(pending.back())) pending.back().done = true;
  }
}

void Admission::run() {
  platform::name_this_thread(kThreadName);
  std::vector<Pending> pending;
  std::vector<pollfd> fds;
  for (;;) {
    long long now = securechannel::monotonic_ms();
    for (Pending& p : pending) {
      if (p.done || now < p.deadline_ms) continue;
      if (p.handshaking) {
        securechannel::qv_handshake_failed(&p.c.conn, true);
        channel::close_connection(p.c.conn);
        finished(p);
      } else {
        hand_over(p, end_first_message(p.text), 0);
      }
    }
    pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Pending& p) { return p.done; }),
                  pending.end());

    long long wait = kIdleWaitMs;
    const long long pause_until = accept_pause_until_.load();
    bool accepting = now >= pause_until;
    if (!accepting) wait = std::min(wait, pause_until - now);
    fds.clear();
    fds.push_back(poll_entry(stop_.fd(), POLLIN));
    fds.push_back(poll_entry(accepting ? lfd_ : -1, POLLIN));
    for (const Pending& p : pending) {
      fds.push_back(poll_entry(p.c.conn.fd, p.events));
      wait = std::min(wait, p.deadline_ms - now);
    }
    if (wait < 0) wait = 0;
    int r = platform::sock_poll(fds.data(), fds.size(), static_cast<int>(wait));
    if (r < 0 && errno != EINTR) {
      // Out of memory, say: admission pauses instead of ending for good.
      cons_perror("YOL Console: Err accepting conn on port %d", port_);
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
      continue;
    }
    if (r <= 0) continue;
    if (fds[0].revents != 0) break;
    {
      // A connection with an event is moving: it keeps its place in the
      // accept order.
      const long long at = securechannel::monotonic_ms();
      MutexLock hold(queue_lock_);
      for (std::size_t i = 0; i < pending.size(); ++i) {
        if (fds[i + 2].revents == 0) continue;
        auto u = under_way_.find(pending[i].seq);
        if (u != under_way_.end()) u->second = at;
      }
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (fds[i + 2].revents != 0 && !advance(pending[i])) pending[i].done = true;
    }
    if (fds[1].revents != 0) accept_some(pending);
  }
  for (Pending& p : pending)
    if (!p.done) channel::close_connection(p.c.conn);
}

}  // namespace velmira::link
