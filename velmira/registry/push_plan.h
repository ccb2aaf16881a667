// The registration pushes owed to each agent: made by the listener, sent by
// whoever holds the agent's lock next (a push worker or a request).
//
// A registration marks its record kAwaitingHost while it holds the agent
// lock, asks Java (informAgentConnect) without that lock, then stores what
// Java answered and marks the plan kReady. A taker of the agent lock that
// finds kAwaitingHost waits here for kReady (boundedly), so no exchange
// reaches the agent before its pushes. Every PushPlan (jvm_info.h) is
// guarded by push_plan_lock (push_plan.cpp), the innermost lock: it may be
// taken with an agent lock or registry_lock held, and nothing is taken
// while it is held.
#pragma once

#include <cstdint>

#include "velmira/registry/jvm_info.h"

namespace velmira::registry {

// Starts a plan for a registration that has just handed rec a connection:
// kAwaitingHost, nothing to set yet. Returns the plan's connection number,
// for make_pushes_ready. The caller holds rec's agent lock.
std::uint64_t await_host_pushes(JvmInfo* rec);

// Stores what the plan numbered connection sends (log level and heap
// directory as in plan, its state ignored; the rules always go) and marks
// it kReady, waking any taker waiting for it. False, and no change, when
// the plan has been reset or replaced meanwhile. Any thread; takes no
// agent lock.
bool make_pushes_ready(JvmInfo* rec, std::uint64_t connection, const PushPlan& plan);

// Forgets what rec owes (removal, shutdown) and wakes any taker waiting
// for it. Any thread.
void clear_pushes(JvmInfo* rec);

// For the holder of rec's agent lock: waits while the plan is kAwaitingHost,
// at most wait_ms milliseconds; then, when it is kReady, moves it to *out
// and leaves kNone behind (the holder sends it). False when nothing is
// owed, or still nothing is known after the wait (the plan stays for the
// next holder).
bool take_pushes(JvmInfo* rec, PushPlan* out, int wait_ms);

}  // namespace velmira::registry
