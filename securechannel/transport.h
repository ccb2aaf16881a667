// The transport seam of an agent connection: every read, write and release
// of a connection goes through here, with the connection's TLS context.
// A null context is a plain TCP connection. The TLS side plugs in behind
// these same calls; callers never touch the socket's bytes directly.
//
// Thread-safety: calls on one connection must be serialised by its owner
// (the agent lock on the console, the session thread in dorvat).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace securechannel {

// One receive of at most len bytes. Returns the count, 0 when the peer
// closed the stream, -1 on error (errno set).
ssize_t conn_read(int fd, void* tls_context, void* buf, std::size_t len);

// One send of at most len bytes; never raises SIGPIPE. Returns the count
// or -1 on error (errno set).
ssize_t conn_write(int fd, void* tls_context, const void* buf, std::size_t len);

// Sends all len bytes, looping over partial sends. False on error.
bool conn_write_all(int fd, void* tls_context, const void* buf, std::size_t len);

// Sends all len bytes within timeout_ms milliseconds in all, looping over
// partial sends; a peer that stops reading cannot hold the caller longer.
// With timeout_ms 0 or less only what the connection takes at once is sent.
// False on error, or with errno ETIMEDOUT when the time ran out first (part
// of the bytes may have gone: the connection is then unusable).
bool conn_write_all_within(int fd, void* tls_context, const void* buf, std::size_t len,
                           long long timeout_ms);

// Process-wide set-up of the TLS side for a role (1 = server, 0 = client)
// with a wallet. The plain side has nothing to set up and returns true.
bool transport_setup(const char* wallet_location, const char* wallet_password, int role);

// Creates the server-side TLS context of an accepted connection, handshake
// included. Null for plain TCP (and when the handshake fails; the
// connection's first read then fails).
void* conn_accept_context(int fd);

// Releases the TLS context of a connection (nothing for plain TCP) and
// sets *tls_context to null. Does not close fd.
void conn_release(void** tls_context);

}  // namespace securechannel
