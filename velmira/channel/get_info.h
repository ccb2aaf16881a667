// get_info: one request-and-answer exchange with one agent.
#pragma once

#include <cstddef>

#include "velmira/registry/jvm_info.h"

namespace velmira::channel {

// Sends request to the agent of rec and reads its answer.
//
// request: writable NUL-terminated text with room for 7 more bytes; the
//   terminator is appended in place.
// answer, capacity: receives the identification header (hostName, osName,
//   vendor, version, agentId, each followed by GS), then the answer text
//   without the terminator, NUL-terminated; never more than capacity bytes.
// long_wait: 1 gives the exchange yollooptimeout seconds, 0 yoltimeout.
//
// Returns 0 when answer holds an answer (the agent's or a canned one), 1 when
// the agent is unusable: its connection has been closed, its status is 'D'
// and the answer holds the header and JVM_Not_Active. active_num_jvm is
// decremented only when this call closed a live connection; a record found
// already without one ("Invalid JVM") leaves the count alone, its loss was
// counted when it happened. The caller holds rec's agent lock for the whole
// call and removes the agent with delete_jvm on 1 (a no-op for an agent
// that is already removed).
//
// The answer is complete when the bytes received end with the terminator;
// that final terminator is cut. An answer longer than the room (capacity
// minus header minus 1) is cut 7 bytes before the end of the room and
// counts as an answer; its unread rest is read and dropped up to its
// terminator, so that it never starts the next answer (a failure while
// dropping fails the exchange). A probe ("PING") precedes the request when
// more than 10 whole seconds have passed since rec->lastPing.
//
// Time-out: one deadline bounds each exchange, from its first byte sent to
// its terminator received (the drop of an over-long rest included): the
// request's time-out (above) for the request, yollooptimeout for the probe,
// which is an exchange of its own. An agent that sends its answer a piece at
// a time fails at the deadline as a silent one does, over TLS and plain TCP
// alike (result 1). The request's send is bounded by yoltimeout as well.
// Negative time-outs wait not at all (what has arrived is still read).
//
// Fields: the caller's agent lock guards every field read here; sock,
// tlsContext and status change here under registry_lock as well (the
// guards are on the fields, velmira/registry/jvm_info.h).
int get_info(registry::JvmInfo* rec, char* request, char* answer, int long_wait, std::size_t capacity);

// Forgets the receive time-out get_info armed on fd, which is about to be
// closed (close_connection calls it), so that a new connection that gets
// the same descriptor number is armed afresh.
void forget_receive_timeout(int fd);

}  // namespace velmira::channel
