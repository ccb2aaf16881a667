// Admission of agent connections: accepting them, their TLS handshakes and
// the reading of their first messages, for all pending connections at once.
//
// DESIGN. A few helper threads share the listening socket; each owns the
// pending connections it accepted: it drives each handshake and
// first-message read on a non-blocking socket from one poll, and hands each
// connection whose first message is complete (or failed, or timed out) to
// the listener thread, which alone calls Java and changes the registry.
// Handshakes are CPU-bound, so a storm of agents is spread over the
// threads: with more than one, a thread accepts one connection per wake and
// goes back to its poll, so an idle thread takes the next one while a busy
// one computes. Connections are handed over in the order they were
// accepted, which is the registration order: a first message that
// completes while a connection accepted before it is still under way
// waits for that one, as long as it keeps moving (a step within
// kOrderGraceMs), and never longer than kOrderGraceMs. So agents that
// connect one after another register in that order, while a client that
// sends nothing, or speaks plain TCP to a secure listener, holds nobody
// but itself beyond that grace. Each pending
// connection is bounded: its handshake must end within kHandshakeMs of the
// accept, its first message within kFirstMessageMs of the handshake's end
// (of the accept without TLS) and never later than kHandshakeMs after the
// accept. With secure set no byte is read from a connection without a
// finished handshake; a connection whose handshake fails (every one, when
// the TLS set-up failed) is reported once and closed here.
//
// Thread-safety: start, stop and take are the listener thread's; the
// accept order, the connections under way and the queue of admitted ones
// are guarded by queue_lock_; each helper thread's pending connections are
// its own (locals of run).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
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
  static constexpr long long kOrderGraceMs = 200;

  // Helper threads at most, whatever is asked for.
  static constexpr int kMaxThreads = 64;
  // The name each helper thread carries (/proc/PID/task/TID/comm).
  static constexpr const char* kThreadName = "yol-admission";

  // lfd: a listening socket; port: its number, for messages; threads: the
  // helper threads (below 1 counts as 1, above kMaxThreads as that).
  Admission(int lfd, int port, int threads = 1);
  ~Admission();
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Starts the helper threads. False when not one can be started; fewer
  // than asked serve all the same.
  bool start();

  // Helper threads running.
  int threads() const { return static_cast<int>(workers_.size()); }

  // Readable when admitted connections may be due.
  int ready_fd() const { return ready_.fd(); }

  // Takes the admitted connection accepted first, when it is due (above).
  // False when none is; *retry_ms is then -1 when none waits, else the
  // milliseconds after which take is worth calling again.
  bool take(Admitted* out, int* retry_ms);

  // Stops the helper threads and closes every connection they held and
  // every one not yet taken.
  void stop();

 private:
  struct Pending;
  void run();
  void accept_some(std::vector<Pending>& pending);
  bool advance(Pending& p);  // false when p is finished
  bool read_some(Pending& p);
  void hand_over(Pending& p, FirstMessage verdict, int err);
  void finished(Pending& p);  // p was closed here, never to be handed over

  struct Queued {
    Admitted a;
    long long ready_ms = 0;  // when its first message was complete
  };

  int lfd_;
  int port_;
  int wanted_;             // helper threads to start
  platform::Waker stop_;   // signalled by stop(); never drained, so every helper sees it
  platform::Waker ready_;  // signalled per admitted connection
  std::atomic<long long> accept_pause_until_{0};  // the helpers leave the socket alone until then
  std::vector<std::thread> workers_;  // the listener thread's
  Mutex queue_lock_;
  std::uint64_t next_seq_ GUARDED_BY(queue_lock_) = 0;                    // accept order
  std::map<std::uint64_t, long long> under_way_ GUARDED_BY(queue_lock_);  // seq: its last step (ms)
  std::map<std::uint64_t, Queued> queue_ GUARDED_BY(queue_lock_);         // by seq
};

}  // namespace velmira::link
