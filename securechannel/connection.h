// One agent connection as both programs use it: the descriptor, the TLS
// session (none for plain TCP) and the last error, with read, write-all, a
// wait that also counts bytes OpenSSL has already decrypted, and close.
// Plain TCP and TLS connections take the same calls; a connection that
// must be secure but has no session (its handshake failed, or the TLS
// set-up did) fails every read and write, so no byte moves in the clear.
//
// TLS sessions are made by YolQvCreateNewContext (securechannel/yolqv.h).
//
// Thread-safety: calls on one connection must be serialised by its owner
// (the agent lock on the console, the session hand-over in dorvat).
//
// Ownership: a Connection is a value that names a descriptor and a session;
// copying it copies the names, not the ownership, so a copy is a view.
// Exactly one holder closes it (conn_close or conn_abort), and no view is
// used after that: on the console the agent's record (its descriptor and
// session fields, closed through velmira/channel), in dorvat the session's
// console link, in the agent and the simulator the function that
// connected. Where one scope opens and closes a connection
// itself, OwnedConnection below says so and closes it on every path.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <utility>

struct ssl_st;

namespace securechannel {

struct Connection {
  int fd = -1;             // the socket; -1 when there is none
  ssl_st* ssl = nullptr;   // the TLS session; null for plain TCP
  bool secure = false;     // TLS required: without a session every read and write fails
  bool server = false;     // this end's TLS role (the console); picks the read's messages
  int last_error = 0;      // errno value of the last failure; 0 after an orderly close
};

// A plain TCP connection on fd.
inline Connection plain_connection(int fd) {
  Connection c;
  c.fd = fd;
  return c;
}

// One read of at most room bytes. With TLS it takes whatever OpenSSL has
// decrypted, up to room, in this one call. Returns the count, 0 when the
// peer closed in an orderly way (a TLS close_notify; FIN on plain TCP), -1
// on error (an abrupt end of a TLS stream included; errno and last_error
// set). Blocks like recv(2) when nothing is there, up to the socket's
// receive time-out (then -1 with EAGAIN, no error reported), or wait first.
ssize_t conn_read(Connection& c, void* buf, std::size_t room);

// Bounds the receives inside conn_read by deadline_ms (monotonic
// milliseconds, 0 = none), given the receive time-out armed on the socket
// (armed_ms): with TLS one read may take several receives to complete a
// record, and a receive that the armed time-out would carry materially past
// the deadline waits with poll up to it instead; past the deadline conn_read
// returns -1 with EAGAIN. Plain TCP makes one receive per read, which the
// caller bounds by what it arms: nothing to do. Stays until set again.
void conn_set_read_deadline(Connection& c, long long deadline_ms, int armed_ms);

// One send of at most len bytes (with TLS at most one record); never
// raises SIGPIPE. Returns the count or -1 (errno and last_error set).
ssize_t conn_write(Connection& c, const void* buf, std::size_t len);

// Sends all len bytes, each part continuing where the previous one ended,
// within timeout_ms. False on error or when the deadline passes (errno and
// last_error ETIMEDOUT).
bool conn_write_all(Connection& c, const void* buf, std::size_t len, int timeout_ms);

// Waits up to timeout_ms until a read would not block: decrypted TLS bytes
// are buffered, application data or the end of the stream arrived, or an
// error is pending. TLS records that carry no data (session tickets) are
// consumed without waking the caller. 1 readable, 0 time-out, -1 error.
int conn_wait_readable(Connection& c, int timeout_ms);

// Ends the TLS session (sends close_notify, frees it); the descriptor stays
// open and the connection stays secure. Nothing for plain TCP.
void conn_release(Connection& c);

// Orderly close: conn_release, then shutdown and close of the descriptor.
// The peer's read gives 0. The connection is left empty.
void conn_close(Connection& c);

// Abrupt close: no close_notify, the socket is reset. The peer's read
// gives -1. The connection is left empty.
void conn_abort(Connection& c);

// A connection owned by one scope: closed in order (conn_close) when it is
// destroyed, reset or assigned over, unless released first. Move-only; a
// move leaves the source empty. The Connection it hands out by get() is a
// view that lives no longer than this object.
class OwnedConnection {
 public:
  OwnedConnection() = default;
  explicit OwnedConnection(const Connection& c) : c_(c) {}
  ~OwnedConnection() { conn_close(c_); }

  OwnedConnection(const OwnedConnection&) = delete;
  OwnedConnection& operator=(const OwnedConnection&) = delete;
  OwnedConnection(OwnedConnection&& other) noexcept : c_(other.release()) {}
  OwnedConnection& operator=(OwnedConnection&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Connection& get() { return c_; }
  const Connection& get() const { return c_; }

  // Gives the connection up without closing it; the caller owns it now.
  [[nodiscard]] Connection release() { return std::exchange(c_, Connection{}); }

  // Closes the connection held, then holds c (another connection).
  void reset(const Connection& c = Connection{}) {
    conn_close(c_);
    c_ = c;
  }

 private:
  Connection c_;
};

}  // namespace securechannel
