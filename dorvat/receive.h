// Receiving side of the console link: the keep-alive wait, the assembly
// of one request in buf, PING, and the over-long request rule.
//
// Main thread only. buf is written here and read by the worker only while
// the main thread waits for it (worker.h).
#pragma once

#include <cstddef>

#include "securechannel/connection.h"

namespace dorvat {

constexpr std::size_t kMaxRequest = 20479;            // request bytes, terminator included
constexpr std::size_t kBufSize = kMaxRequest + 8;     // 20,487

// Seconds of one keep-alive wait before the first bytes of a request.
#ifdef DORVAT_KEEPALIVE_SLICE
constexpr int kKeepAliveSlice = DORVAT_KEEPALIVE_SLICE;
#else
constexpr int kKeepAliveSlice = 30;
#endif

// The request being received, NUL-terminated; total_bytes of them held.
extern char buf[kBufSize];
extern std::size_t total_bytes;

// Waits for fd to become readable, in slices of at most 10 seconds;
// seconds -1 waits without end. 1 when readable, 0 otherwise.
int yol_can_read(int fd, int seconds);

// The same for the console link: bytes TLS has already decrypted, the end
// of the stream and a pending error count as readable (the read then
// reports them).
int yol_can_read(securechannel::Connection& c, int seconds);

// Sleeps seconds, in slices of 10 seconds and then the remainder.
void yol_safe_sleep(int seconds);

// Receives one request into buf. Returns 1 when buf holds a complete
// request ending with the terminator, 0 when the link was lost (then
// noconnection is 1). PINGs before a request are answered here and not
// kept; the bytes after a PING stay as the start of the request.
int yol_get_command(int keepalive_seconds);

}  // namespace dorvat
