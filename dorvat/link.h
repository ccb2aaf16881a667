// The console link of the DB agent: its descriptor, its TLS context, the
// no-connection flag, and jatsend, the one routine that sends an answer.
//
// Ownership: the main thread opens and closes the link (session.cpp) and
// writes on it only the registration and "PING-A"; while a request is
// handed to the worker, the worker owns the link and writes its answer
// (worker.cpp). The hand-over through the pipes orders the two, so the
// link needs no lock. Every byte goes through securechannel/transport.h.
#pragma once

#include <atomic>
#include <cstddef>

#include "velmira/common/wire_format.h"

namespace dorvat {

using velmira::kPing;
using velmira::kPingReply;
using velmira::kTerminator;
using velmira::kTerminatorLen;
constexpr char kYolEot = velmira::kUS;

extern std::atomic<int> consfd;          // -1 while no socket exists
extern std::atomic<void*> tls_context;   // null: plain TCP
extern std::atomic<int> noconnection;    // 1 while there is no usable link
extern int gIsSecure;                    // set once at set-up

// Appends the terminator to text (which must have room for 7 more bytes
// in cap) in place and sends the whole text on the link. Returns 0 on
// success, 1 on a send error ("Yol Agent: Err sending resp %s to
// console\n" is printed).
int jatsend(char* text, std::size_t cap);

}  // namespace dorvat
