// The TLS layer over OpenSSL: one set-up per process with the wallet
// (securechannel/wallet.h), then one TLS session per TCP connection held
// in its Connection (securechannel/connection.h). The console is the TLS
// server and requires a client certificate; dorvat is the client and
// checks that the console's certificate names the host it dialled.
// TLS 1.2 is the lowest version accepted, with OpenSSL's default suites.
// Both ends name their key-exchange groups (kQvDefaultGroups unless the
// caller gives a list) instead of taking the machine's OpenSSL
// configuration: a client's first group is the one it sends a key share
// for, so ends that agree on it finish the handshake in one round trip.
//
// Fail closed: until a set-up has succeeded, and after one has failed,
// every handshake fails with the set-up's error.
//
// Thread-safety: the set-up may run while no connection is being made;
// sessions of different connections may be made and used on different
// threads at once; calls on one connection are serialised by its owner.
#pragma once

#include <cstddef>

#include "securechannel/connection.h"

namespace securechannel {

constexpr int kQvClient = 0;  // dorvat
constexpr int kQvServer = 1;  // the console

constexpr int kQvNotSetUp = -1;               // the handshake result before any set-up
constexpr int kQvBadCiphers = 29040;          // no suite of the list is known
constexpr int kQvBadGroups = 29041;           // a group of the list is unknown, or the list is empty
constexpr int kQvHandshakeTimeoutMs = 10000;  // from the connect or the accept
constexpr int kQvWriteTimeoutMs = 30000;      // default bound of one whole write

// The key-exchange groups, most preferred first, in OpenSSL's list form:
// X25519 is the cheapest to compute, P-256 the one every TLS stack has.
constexpr const char* kQvDefaultGroups = "X25519:P-256";

// Sets up the process: OpenSSL, the wallet at wallet_location ("file:" and
// a directory) opened with wallet_password, and the TLS context of role
// (kQvServer or kQvClient) with the key-exchange groups (null selects
// kQvDefaultGroups). A peer that shares none of the groups is refused.
// Returns 0 or the first error (kQvBadGroups for a list OpenSSL does not
// take whole). In the client role a wallet that cannot be opened ends the
// process with status 1. The caller clears its copies of the password
// afterwards (clear_secret).
int YolInitializeAllQvStuff(const char* wallet_location, const char* wallet_password, int role,
                            const char* groups = nullptr);

// Makes conn's TLS session on its connected descriptor in this process's
// role and runs the handshake, bounded by timeout_ms. peer_host is the
// host name or address the client dialled (its certificate must name it,
// subjectAltName DNS or IP); null on the server. Returns 0 or the
// handshake's error after printing it; conn is secure either way, so on
// failure its reads and writes fail.
int YolQvCreateNewContext(Connection* conn, const char* peer_host, int timeout_ms = kQvHandshakeTimeoutMs);

// The same in steps, for a listener that drives many handshakes at once on
// non-blocking descriptors: qv_new_session makes the session (0 or an
// error, printed, after which conn is secure without a session);
// qv_handshake_step advances it (one of the kQvStep values);
// qv_handshake_failed reports a failed or timed-out handshake once, frees
// the session (conn stays secure) and returns the handshake's error.
constexpr int kQvStepDone = 0;
constexpr int kQvStepWantRead = 1;
constexpr int kQvStepWantWrite = 2;
constexpr int kQvStepFailed = -1;
int qv_new_session(Connection* conn, const char* peer_host);
int qv_handshake_step(Connection* conn);
int qv_handshake_failed(Connection* conn, bool timed_out);

// One read into dest of at most room bytes, as conn_read (which calls the
// one of this end's role); they differ only in the word of the message at
// an orderly close. dest[0] is emptied first. Count, 0 at an orderly
// close, -1 on error.
long YolQvSslClientRead(Connection* conn, char* dest, std::size_t room);
long YolQvSslServerRead(Connection* conn, char* dest, std::size_t room);

// Writes all length bytes within timeout_ms, each part continuing where
// the previous ended (both roles use it). Returns length, or -1.
long YolQvSslServerWrite(Connection* conn, const char* data, std::size_t length,
                         int timeout_ms = kQvWriteTimeoutMs);

// Ends and frees conn's TLS session (close_notify sent, not awaited); the
// descriptor stays open.
void Yolqvcleanup(Connection* conn);

// conn_wait_readable for a connection with a session: 1 readable (decrypted
// bytes, the end or an error), 0 deadline, -1 error.
int qv_wait_readable(Connection* conn, long long deadline_ms);

// Gives the receives of conn's session a deadline (monotonic milliseconds,
// 0 = none) and the receive time-out armed on its socket (socket_bio.h).
void qv_set_read_deadline(Connection* conn, long long deadline_ms, int armed_ms);

// Frees conn's session without close_notify (an abortive close).
void qv_abort(Connection* conn);

}  // namespace securechannel
