// Admission of agent connections: accepting them, their TLS handshakes and
// the reading of their first messages, for all pending connections at once.
//
// DESIGN. One helper thread owns the listening socket and every pending
// connection: it accepts, drives each handshake and first-message read on
// a non-blocking socket from one poll, and hands each connection whose
// first message is complete (or failed, or timed out) to the listener
// thread, which alone calls Java. A client that sends nothing, or speaks
// plain TCP to a secure listener, holds nobody but itself. Each pending
// connection is bounded: its handshake must end within kHandshakeMs of the
// accept, its first message within kFirstMessageMs of the handshake's end
// (of the accept without TLS) and never later than kHandshakeMs after the
// accept. With secure set no byte is read from a connection without a
// finished handshake; a connection whose handshake fails (every one, when
// the TLS set-up failed) is reported once and closed here.
//
// Thread-safety: start, stop and take are the listener thread's; the
// queue of admitted connections is guarded by queue_lock_.
#pragma once

#include <deque>
#include "base/mutex.h"
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "velmira/link/incoming.h"

namespace velmira::link {

// A connection handed over with its first message.
struct Admitted {
  Incoming c;             // blocking again (TLS or not); peer not yet named
  FirstMessage read = FirstMessage::kRead;  // kRead, kFailed or kRefused
  int read_errno = 0;     // with kFailed
  std::string message;    // with kRead
};

class Admission {
 public:
  static constexpr long long kHandshakeMs = 10000;
  static constexpr long long kFirstMessageMs = 1000;

  // lfd: a listening socket; port: its number, for messages.
  Admission(int lfd, int port);
  ~Admission();
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Starts the helper thread. False when it cannot be started.
  bool start();

  // Readable while admitted connections wait to be taken.
  int ready_fd() const { return ready_.fd(); }

  // Takes the oldest admitted connection. False when none waits.
  bool take(Admitted* out);

  // Stops the helper thread and closes every connection it held and every
  // one not yet taken.
  void stop();

 private:
  struct Pending;
  void run();
  void accept_all(std::vector<Pending>& pending);
  bool advance(Pending& p);  // false when p is finished
  bool read_some(Pending& p);
  void hand_over(Pending& p, FirstMessage verdict, int err);

  int lfd_;
  int port_;
  platform::Waker stop_;   // signalled by stop()
  platform::Waker ready_;  // signalled per admitted connection
  long long accept_pause_until_ = 0;  // the helper thread's
  std::thread worker_;
  Mutex queue_lock_;
  std::deque<Admitted> queue_ GUARDED_BY(queue_lock_);
};

}  // namespace velmira::link
