// The console link of the DB agent: its connection (plain TCP or TLS),
// the no-connection flag, and jatsend, the one routine that sends an
// answer.
//
// Ownership: the main thread opens and closes the link (session.cpp) and
// writes on it only the registration and "PING-A"; while a request is
// handed to the worker, the worker owns the link and writes its answer
// (worker.cpp, fault_handler.cpp). The hand-over through the pipes orders
// the two, so console_link needs no lock. Every byte goes through
// securechannel/connection.h; with secure communication on, a link whose
// handshake failed moves no byte at all.
#pragma once

#include <atomic>
#include <cstddef>

#include "securechannel/connection.h"
#include "base/wire_format.h"

namespace dorvat {

using velmira::kPing;
using velmira::kPingReply;
using velmira::kTerminator;
using velmira::kTerminatorLen;
constexpr char kYolEot = velmira::kUS;

// Bound of one whole message written to the console (an answer of up to
// a full pagebuf, the registration, "PING-A"): a console that stops
// reading cannot hold the sender longer. It stays below the time the main
// thread waits for a cancelled worker to end (worker.cpp).
#ifdef DORVAT_LINK_WRITE_TIMEOUT_MS
constexpr int kLinkWriteTimeoutMs = DORVAT_LINK_WRITE_TIMEOUT_MS;
#else
constexpr int kLinkWriteTimeoutMs = 20000;
#endif

extern securechannel::Connection console_link;  // fd -1 while no socket exists; see Ownership
extern std::atomic<int> noconnection;            // 1 while there is no usable link
extern int gIsSecure;                            // set once at set-up

// Appends the terminator to text (which must have room for 7 more bytes
// in cap) in place and sends the whole text on the link within
// kLinkWriteTimeoutMs. Returns 0 on success, 1 on a send error ("Yol
// Agent: Err sending resp %s to console\n" is printed; the link counts as
// lost, as after link_write_all).
int jatsend(char* text, std::size_t cap);

// Sends len bytes on the link within kLinkWriteTimeoutMs. False on error
// or time-out; part of the message may have gone, so the link can no
// longer be framed: noconnection is set and the main thread rebuilds it.
bool link_write_all(const void* data, std::size_t len);

}  // namespace dorvat
