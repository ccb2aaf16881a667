// get_info: one request-and-answer exchange with one agent, console side.
//
// The answer is read straight into the caller's buffer after the
// identification header, in whatever pieces the network delivers; nothing
// is copied or cleared beyond the bytes received.
#include "velmira/channel/get_info.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "securechannel/connection.h"
#include "securechannel/io_wait.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/platform.h"
#include "base/peer_text.h"
#include "base/registration_format.h"
#include "base/wire_format.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"

namespace velmira::channel {

namespace {

constexpr long kPingInterval = 10;  // seconds between probes of one agent

// A time-out in seconds as the milliseconds of a connection call.
int timeout_ms(long long seconds) {
  long long ms = seconds > 0 ? seconds * 1000LL : 0;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits until a read on c would not block, at most ms milliseconds: bytes
// arrived, or the TLS session holds decrypted bytes that the descriptor no
// longer shows, or the peer hung up. 1 ready, 0 time-out; an error counts as
// ready (the read that follows reports it).
int wait_readable_ms(securechannel::Connection& c, long long ms) {
  if (ms < 0) ms = 0;
  if (ms > INT_MAX) ms = INT_MAX;
  return securechannel::conn_wait_readable(c, static_cast<int>(ms)) == 0 ? 0 : 1;
}

constexpr ssize_t kTimedOut = -2;

// How much longer than the time left the armed receive time-out may be
// before it is armed afresh: a re-arm costs as much as a poll, so an answer
// that comes promptly reads on what is armed, and one that takes long pays
// at most one re-arm per this many milliseconds of its time.
constexpr long long kRearmSlackMs = 100;

// The receive time-out, in milliseconds, armed on each descriptor below
// kArmedSlots (0 = none known), so that an exchange arms it only when it
// must: setting it costs as much as the poll it replaces. An entry is used
// under the agent lock of the record that owns the descriptor and cleared
// when the descriptor is closed (forget_receive_timeout); atomic so that a
// close on another thread is no data race.
constexpr int kArmedSlots = 8192;
std::atomic<int> armed_ms_of[kArmedSlots];

// The reads of one exchange, all of them done by one deadline: the one
// place the exchange waits for the agent. The wait is the receive's own
// time-out (SO_RCVTIMEO), so a round trip costs no poll before each read,
// over TLS too (a TLS read returns what OpenSSL has decrypted before it
// receives). The armed time-out is the exchange's whole time-out, kept
// from one exchange to the next, and is armed again to the time left only
// when that has become materially shorter; TLS receives inside one read
// are held to the deadline by the session's socket BIO. Should the receive
// come back early without data, the rest of the time is waited with poll,
// which counts TLS bytes already decrypted.
class AnswerReader {
 public:
  // The exchange started at start_ms (monotonic) and may take ms in all.
  AnswerReader(registry::JvmInfo* rec, long long start_ms, long long ms)
      : conn_(record_connection(rec)), ms_(ms > 0 ? ms : 0), deadline_(start_ms + ms_) {}
  ~AnswerReader() {
    if (deadline_set_) securechannel::conn_set_read_deadline(conn_, 0, 0);
  }
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // One read of at most len bytes: the count, 0 when the peer closed, -1 on
  // error (errno set), kTimedOut when nothing came by the deadline. A zero
  // time-out waits not at all but reads what is there.
  ssize_t read(void* buf, std::size_t len) {
    long long left = deadline_ - securechannel::monotonic_ms();
    if (ms_ > 0 && left <= 0) return kTimedOut;
    if (!tried_) {
      tried_ = true;
      // A secure connection without a session moves no byte: nothing to arm.
      can_arm_ = (!conn_.secure || conn_.ssl != nullptr) && ms_ > 0;
      const int fd = conn_.fd;
      if (can_arm_ && fd >= 0 && fd < kArmedSlots) armed_ = armed_ms_of[fd].load(std::memory_order_relaxed);
    }
    if (can_arm_) fit_armed(left);
    if (armed_ == 0) {
      if (wait_readable_ms(conn_, left) == 0) return kTimedOut;
      return securechannel::conn_read(conn_, buf, len);
    }
    securechannel::conn_set_read_deadline(conn_, deadline_, armed_);
    deadline_set_ = true;
    ssize_t n = securechannel::conn_read(conn_, buf, len);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    left = deadline_ - securechannel::monotonic_ms();
    if (left <= 0 || wait_readable_ms(conn_, left) == 0) return kTimedOut;
    return securechannel::conn_read(conn_, buf, len);
  }

 private:
  // Keeps the armed time-out within kRearmSlackMs above the time left. The
  // whole time-out is armed when little of it has gone, so that the next
  // exchange finds it armed.
  void fit_armed(long long left) {
    if (armed_ >= left && armed_ - left <= kRearmSlackMs) return;
    long long want = ms_ - left <= kRearmSlackMs ? ms_ : left;
    if (want < 1) want = 1;  // 0 would wait for ever
    if (want > INT_MAX) want = INT_MAX;
    const int fd = conn_.fd;
    armed_ = platform::set_recv_timeout_ms(fd, static_cast<int>(want)) ? static_cast<int>(want) : 0;
    if (armed_ == 0) can_arm_ = false;
    if (fd >= 0 && fd < kArmedSlots) armed_ms_of[fd].store(armed_, std::memory_order_relaxed);
  }

  securechannel::Connection conn_;
  long long ms_;
  long long deadline_;
  bool tried_ = false;
  bool can_arm_ = false;
  bool deadline_set_ = false;
  int armed_ = 0;  // what is armed on the descriptor, 0 = nothing known
};

// Writes hostName, osName, vendor, version and agentId, each followed by GS;
// returns the length written (the header is cut to the capacity).
std::size_t put_header(const registry::JvmInfo* rec, char* answer, std::size_t cap) {
  if (cap == 0) return 0;
  const char* parts[] = {rec->hostName, rec->osName, rec->vendor, rec->version, rec->agentId};
  const std::size_t limit = cap - 1;  // the closing NUL
  std::size_t len = 0;
  for (const char* part : parts) {
    std::size_t n = std::strlen(part);
    if (n > limit - len) n = limit - len;
    std::memcpy(answer + len, part, n);
    len += n;
    if (len == limit) break;
    answer[len++] = kGS;
  }
  answer[len] = '\0';
  return len;
}

void put_canned(char* answer, std::size_t hlen, std::size_t cap, const char* canned) {
  if (cap > hlen) copy_text(answer + hlen, cap - hlen, canned);
}

// The connection is live here (get_info returns early without one), so this
// is the one place its loss is counted.
int fail_exchange(registry::JvmInfo* rec, char* answer, std::size_t hlen, std::size_t cap) {
  close_record_connection(rec, registry::kRecordDead);
  registry::active_num_jvm.fetch_sub(1);
  put_canned(answer, hlen, cap, JVM_Not_Active);
  return 1;
}

bool ends_with_terminator(const char* data, std::size_t len) {
  return len >= kTerminatorLen && std::memcmp(data + len - kTerminatorLen, kTerminator, kTerminatorLen) == 0;
}

// Reports a read that gave no data: n 0 is a closed connection.
void report_read_failure(const registry::JvmInfo* rec, ssize_t n) {
  cons_msg("YOL Console: Err receiving data from %s:%d\n", rec->hostName, rec->peerPort);
  if (n == 0)
    cons_perror("Conn reset by %s:%d", rec->hostName, rec->peerPort);
  else
    cons_perror("Err receiving data from %s:%d", rec->hostName, rec->peerPort);
}

void report_read_timeout(const registry::JvmInfo* rec, int long_wait, int seconds) {
  cons_log(1, "YOL Console: Socket timed out after recv -- client %s:%s is not Active [%d] secs\n",
           rec->hostName, shown(rec->agentId).c_str(), seconds);
  if (long_wait)
    cons_msg("YOL Console yollooptimeout = [%d]", seconds);
  else
    cons_msg("YOL Console yoltimeout = [%d]", seconds);
}

// The liveness probe. False when the agent did not answer "PING-A".
bool ping(registry::JvmInfo* rec, const struct timeval& now) {
  securechannel::Connection c = record_connection(rec);
  int loop_timeout = settings::yollooptimeout.load();
  // The loop time-out bounds the probe from its send to its reply. An agent
  // that stops reading fails here; any other failed write shows in the
  // wait and read that follow.
  const long long start = securechannel::monotonic_ms();
  if (!securechannel::conn_write_all(c, kPing, sizeof kPing, timeout_ms(loop_timeout)) &&
      errno == ETIMEDOUT) {
    cons_log(1, "YOL Console: Socket timed out after PING -- client %s:%s is not Active\n",
             rec->hostName, shown(rec->agentId).c_str());
    return false;
  }
  char reply[256];
  ssize_t n = AnswerReader(rec, start, timeout_ms(loop_timeout)).read(reply, sizeof reply - 1);
  if (n == kTimedOut) {
    cons_log(1, "YOL Console: Socket timed out after PING -- client %s:%s is not Active\n",
             rec->hostName, shown(rec->agentId).c_str());
    return false;
  }
  if (n <= 0) {
    if (yolloglevel.load() > 1) {
      int err = errno;
      cons_msg("YOL Console: PING to JVM %d did not return in %d secs\n", rec->id, loop_timeout);
      if (n < 0)
        cons_error(err, "Err receiving data from %s:%d", rec->hostName, rec->peerPort);
      else
        cons_error(err, "JVM %d is not active.", rec->id);
    }
    return false;
  }
  reply[n] = '\0';
  // The reply counts up to its first NUL byte.
  if (std::strcmp(reply, kPingReply) != 0) {
    char shown[256];
    clean_for_log(shown, sizeof shown, reply);
    cons_log(1, "YOL Console: Error in Ping Client -- Data received is %s and bytes = %d\n", shown,
             static_cast<int>(n));
    return false;
  }
  rec->lastPing = now;
  return true;
}

// Reads and drops the rest of an over-long answer up to its terminator, so
// that it never arrives as the start of the next answer. tail holds the
// last bytes received so far (at most 7). False when the connection failed
// or timed out first.
bool drain_rest(registry::JvmInfo* rec, AnswerReader& reader, const char* tail, std::size_t tail_len,
                int long_wait, int seconds) {
  char window[kTerminatorLen];
  std::size_t wlen = tail_len;
  std::memcpy(window, tail, tail_len);
  char scratch[16384];
  while (!(wlen == kTerminatorLen && std::memcmp(window, kTerminator, kTerminatorLen) == 0)) {
    ssize_t n = reader.read(scratch, sizeof scratch);
    if (n == kTimedOut) {
      report_read_timeout(rec, long_wait, seconds);
      return false;
    }
    if (n <= 0) {
      report_read_failure(rec, n);
      return false;
    }
    std::size_t got = static_cast<std::size_t>(n);
    if (got >= kTerminatorLen) {
      std::memcpy(window, scratch + got - kTerminatorLen, kTerminatorLen);
      wlen = kTerminatorLen;
    } else {
      std::size_t keep = wlen + got > kTerminatorLen ? kTerminatorLen - got : wlen;
      std::memmove(window, window + wlen - keep, keep);
      std::memcpy(window + keep, scratch, got);
      wlen = keep + got;
    }
  }
  return true;
}

// The wall clock for the probe's interval, which counts whole seconds: the
// kernel's coarse clock, read without the cost of the precise one where
// there is one (it trails by at most a scheduler tick).
void wall_clock_now(struct timeval* now) {
#ifdef CLOCK_REALTIME_COARSE
  struct timespec t;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &t) == 0) {
    now->tv_sec = t.tv_sec;
    now->tv_usec = static_cast<decltype(now->tv_usec)>(t.tv_nsec / 1000);
    return;
  }
#endif
  gettimeofday(now, nullptr);
}

// Answers without an exchange where none is due: the connection is gone,
// the probe fails, the agent's version is unsupported, or the request is
// one the DB agent does not serve. The result then, or nothing when the
// request goes to the agent.
std::optional<int> answer_without_exchange(registry::JvmInfo* rec, const char* request, char* answer,
                                           std::size_t hlen, std::size_t capacity) {
  // No connection: it was lost by an earlier exchange (which counted the
  // loss) or closed at shutdown. Nothing is counted again here.
  if (rec->sock == 0) {
    cons_msg("Invalid JVM %s:%d\n", rec->hostName, rec->peerPort);
    {
      MutexLock hold(registry::registry_lock);
      rec->status = registry::kRecordDead;
    }
    put_canned(answer, hlen, capacity, JVM_Not_Active);
    return 1;
  }

  struct timeval now;
  wall_clock_now(&now);
  if (now.tv_sec - rec->lastPing.tv_sec > kPingInterval && !ping(rec, now))
    return fail_exchange(rec, answer, hlen, capacity);

  if (rec->status == registry::kRecordUnsupported) {
    cons_msg("CONSOLE JVM : %s-%s on %s is not supported", shown(rec->vendor).c_str(),
             shown(rec->version).c_str(), rec->hostName);
    put_canned(answer, hlen, capacity, Unsupported_Version);
    return 0;
  }
  if (std::strcmp(rec->vendor, kDbAgentVendor) == 0 && std::strstr(request, kStatusProbe) != nullptr) {
    put_canned(answer, hlen, capacity, DB_Agent);
    return 0;
  }

  return std::nullopt;
}

// The time one exchange may take, from its first byte sent.
struct ExchangeClock {
  int seconds;         // the request's time-out, as configured
  long long total_ms;  // the same in milliseconds
  long long start;     // monotonic milliseconds at the first byte sent
};

// Appends the terminator to request and sends it, bounded by yoltimeout
// and by the exchange's deadline. False when the send failed (reported).
bool send_request(registry::JvmInfo* rec, char* request, const ExchangeClock& clock) {
  const int send_ms = timeout_ms(settings::yoltimeout.load());
  std::size_t req_len = std::strlen(request);
  std::memcpy(request + req_len, kTerminator, kTerminatorLen + 1);
  securechannel::Connection c = record_connection(rec);
  if (!securechannel::conn_write_all(c, request, req_len + kTerminatorLen,
                                     send_ms < clock.total_ms ? send_ms : static_cast<int>(clock.total_ms))) {
    int err = errno;
    cons_msg("YOL Console: Err sending req %.*s to %s:%d", static_cast<int>(req_len), request,
             rec->hostName, rec->peerPort);
    cons_error(err, "Err sending req %.*s to %s:%d", static_cast<int>(req_len), request, rec->hostName,
                rec->peerPort);
    return false;
  }
  return true;
}

// Reads the answer into area (room bytes and its NUL) up to its
// terminator, which is cut; an answer that does not fit is cut where the
// room ends and its rest dropped. False when the exchange failed
// (reported).
bool read_answer(registry::JvmInfo* rec, AnswerReader& reader, char* area, std::size_t room, int long_wait,
                 int seconds) {
  std::size_t got = 0;
  std::size_t len;
  for (;;) {
    if (got == room) {
      // The answer does not fit: it is cut and closed where the room ends.
      char tail[kTerminatorLen];
      std::size_t tail_len = got < kTerminatorLen ? got : kTerminatorLen;
      std::memcpy(tail, area + got - tail_len, tail_len);
      len = room >= kTerminatorLen ? room - kTerminatorLen : 0;
      area[len] = '\0';
      cons_log(3, "YOL Console : Response from %s:%d exceeded max data size [%u]\n", rec->hostName,
               rec->peerPort, static_cast<unsigned>(room));
      if (!drain_rest(rec, reader, tail, tail_len, long_wait, seconds)) return false;
      break;
    }
    ssize_t n = reader.read(area + got, room - got);
    if (n == kTimedOut) {
      report_read_timeout(rec, long_wait, seconds);
      return false;
    }
    if (n <= 0) {
      report_read_failure(rec, n);
      return false;
    }
    got += static_cast<std::size_t>(n);
    area[got] = '\0';
    if (ends_with_terminator(area, got)) {
      len = got - kTerminatorLen;
      area[len] = '\0';
      break;
    }
  }
  return true;
}

// Notes a heap dump the agent reports started.
void note_heap_dump_start(registry::JvmInfo* rec, const char* area) {
  if (load_heap_dump_state(*rec) == registry::kHeapDumpRequested && std::strncmp(area, kHeapDumpStarted, sizeof kHeapDumpStarted - 1) == 0) {
    store_heap_dump_state(*rec, registry::kHeapDumpRunning);
    cons_log(4, "Yol Agent : JVM Heap dump started for JVM %d\n", rec->id);
  }
}

}  // namespace

void forget_receive_timeout(int fd) {
  if (fd >= 0 && fd < kArmedSlots) armed_ms_of[fd].store(0, std::memory_order_relaxed);
}

int get_info(registry::JvmInfo* rec, char* request, char* answer, int long_wait, std::size_t capacity) {
  std::size_t hlen = put_header(rec, answer, capacity);
  if (std::optional<int> done = answer_without_exchange(rec, request, answer, hlen, capacity)) return *done;

  // One time-out bounds the exchange from its first byte sent to its
  // terminator received, so an agent that sends its answer a byte at a time
  // fails as a silent one does. An agent that stops reading holds the
  // caller, and the agent lock, no longer than the request time-out; the
  // long wait is for the agent's work on an answer, not for taking the
  // request.
  const int seconds = long_wait ? settings::yollooptimeout.load() : settings::yoltimeout.load();
  const ExchangeClock clock{seconds, timeout_ms(seconds), securechannel::monotonic_ms()};
  if (!send_request(rec, request, clock)) return fail_exchange(rec, answer, hlen, capacity);

  char* area = answer + hlen;
  std::size_t room = capacity > hlen + 1 ? capacity - hlen - 1 : 0;
  AnswerReader reader(rec, clock.start, clock.total_ms);
  if (!read_answer(rec, reader, area, room, long_wait, seconds))
    return fail_exchange(rec, answer, hlen, capacity);

  note_heap_dump_start(rec, area);
  return 0;
}

}  // namespace velmira::channel
