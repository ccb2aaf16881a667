// Receiving one request from the console.
#include "dorvat/receive.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "dorvat/link.h"
#include "dorvat/log.h"
#include "securechannel/connection.h"
#include "base/peer_text.h"

namespace dorvat {

char buf[kBufSize];
std::size_t total_bytes = 0;

namespace {

// One poll of at most seconds; 1 when readable.
int poll_slice(int fd, int seconds) {
  pollfd p{fd, POLLIN, 0};
  int rc = ::poll(&p, 1, seconds < 0 ? -1 : seconds * 1000);
  if (rc < 0) {
    dv_log_perror(5, "YOL Agent : poll failed");
    return 0;
  }
  if (rc == 0) return 0;
  if ((p.revents & POLLIN) != 0) return 1;
  dv_msg("YOL Agent: Weird... poll returned events I have not waited on...\n");
  return 0;
}

bool is_terminator(const char* p) { return std::memcmp(p, kTerminator, kTerminatorLen) == 0; }

bool logged_at_level_3(const char* text) {
  return std::strstr(text, "|showyol|32768|") == nullptr && std::strstr(text, "|xtier01|") == nullptr;
}

// Reads and drops whatever follows an over-long request, as long as it
// keeps arriving within a keep-alive slice. Stops at the end of the
// stream or an error, which a peer that has stopped sending produces.
void drain_input() {
  static char sink[kMaxRequest + 1];
  while (yol_can_read(console_link, kKeepAliveSlice) == 1) {
    dv_msg("YOL Console : about to recv 1\n");
    ssize_t n = securechannel::conn_read(console_link, sink, sizeof sink);
    if (n <= 0) return;
  }
}

// Answers and removes every PING ("PING" and its NUL, 5 bytes) at the
// start of the held bytes. The console sends a PING only between
// requests, and receives may split it anywhere: a PING is taken only once
// its NUL is held, and the bytes after it stay as the start of the next
// request. 1 when a PING was taken, 0 when none, -1 when the reply could
// not be sent (the link is then lost).
int take_pings() {
  int taken = 0;
  while (total_bytes >= sizeof kPing && std::memcmp(buf, kPing, sizeof kPing) == 0) {
    dv_log(3, "YOL Agent: Received PING from console\n");
    if (!link_write_all(kPingReply, sizeof kPingReply)) return -1;  // sent with its NUL byte
    total_bytes -= sizeof kPing;
    std::memmove(buf, buf + sizeof kPing, total_bytes);
    buf[total_bytes] = '\0';
    taken = 1;
  }
  return taken;
}

// One wait of at most seconds on the link, counting bytes TLS has already
// decrypted; 1 when a read would not block.
int link_slice(securechannel::Connection& c, int seconds) {
  int rc = securechannel::conn_wait_readable(c, seconds * 1000);
  if (rc < 0) dv_log_perror(5, "YOL Agent : poll failed");
  return rc == 1 ? 1 : 0;
}

// Waits in slices of at most 10 seconds; seconds -1 waits without end.
template <typename Slice>
int sliced_wait(int seconds, Slice slice) {
  if (seconds < 0) {
    for (;;) {
      if (slice(10) == 1) return 1;
    }
  }
  while (seconds > 10) {
    if (slice(10) == 1) return 1;
    seconds -= 10;
  }
  return slice(seconds);
}

}  // namespace

int yol_can_read(int fd, int seconds) {
  return sliced_wait(seconds, [fd](int s) { return poll_slice(fd, s); });
}

int yol_can_read(securechannel::Connection& c, int seconds) {
  return sliced_wait(seconds, [&c](int s) { return link_slice(c, s); });
}

void yol_safe_sleep(int seconds) {
  while (seconds > 0) {
    timespec ts{seconds > 10 ? 10 : seconds, 0};
    seconds -= static_cast<int>(ts.tv_sec);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
}

int yol_get_command(int keepalive_seconds) {
  static char shown[kBufSize];
  std::memset(buf, 0, sizeof buf);
  char* eofmarker = buf;
  total_bytes = 0;

  // Keep-alive: only before the first bytes of a request.
  for (int n = 1;; ++n) {
    if (yol_can_read(console_link, kKeepAliveSlice) == 1) break;
    if (static_cast<long long>(n) * kKeepAliveSlice > keepalive_seconds) {
      noconnection.store(1);
      dv_msg("Yol Agent: Keep alive time out occured, connecting to console.\n");
      return 0;
    }
  }

  for (;;) {
    std::size_t room = kMaxRequest - total_bytes;
    ssize_t n = securechannel::conn_read(console_link, buf + total_bytes, room);
    if (n == 0) {
      dv_msg("YOL Agent: Conn reset by console\n");
      noconnection.store(1);
      return 0;
    }
    if (n < 0) {
      dv_msg("YOL Agent: Error receiving data from console\n");
      noconnection.store(1);
      return 0;
    }
    const std::size_t held_before = total_bytes;
    total_bytes += static_cast<std::size_t>(n);
    buf[total_bytes] = '\0';

    // A PING that began this request took the bytes held before this
    // receive with it; what is left came in this receive.
    const int pings = take_pings();
    if (pings < 0) {
      dv_msg("Yol Agent: Err sending resp %s to console\n", kPingReply);
      return 0;
    }
    const bool pinged = pings == 1;
    const char* fresh = pinged ? buf : buf + held_before;
    const std::size_t fresh_len = total_bytes - static_cast<std::size_t>(fresh - buf);

    const int level = yolloglevel.load();
    if (fresh_len > 0 && (level > 3 || (level == 3 && logged_at_level_3(buf)))) {
      velmira::clean_for_log_n(shown, sizeof shown, fresh, fresh_len);
      dv_msg("YOL Agent: Received %d bytes %s from console\n", static_cast<int>(fresh_len), shown);
    }
    eofmarker = total_bytes < kTerminatorLen ? buf : buf + total_bytes - kTerminatorLen;
    if (is_terminator(eofmarker)) return 1;

    if (total_bytes >= kMaxRequest) {
      dv_log(3, "YOL Console : Console Request exceeded max data size [%u]\n", static_cast<unsigned>(kMaxRequest));
      drain_input();
      // No room is left for the request: the link counts as lost.
      dv_msg("YOL Agent: Conn reset by console\n");
      noconnection.store(1);
      return 0;
    }
  }
}

}  // namespace dorvat
