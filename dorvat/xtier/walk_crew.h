// The walk crew: helper threads that walk the open-file directories of
// the listed processes of one "xtier01" request together with the
// worker. Each descriptor costs the kernel a few microseconds to look up,
// and a request names up to hundreds of processes with thousands of
// descriptors, so the walks of different processes run in parallel; each
// process's own directory is still walked in order up to its first match.
//
// Helpers are started by the worker when it starts and live as long as
// it does. Every helper runs with cancellation disabled except inside the
// stretches of cancel_window.h (its wait for work and the walk itself),
// so it can be cancelled as safely as the worker; walk_crew_stop() does
// that after a timed-out worker has been cancelled and joined.
//
// walk_crew_start() and walk_crew_run(): the worker thread (tests: the
// calling thread). walk_crew_stop(): the main thread, while no worker
// runs (tests: the calling thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dorvat/xtier/net_entry.h"

namespace dorvat {

constexpr int kWalkHelpers = 3;
constexpr std::size_t kMaxWalkItems = 512;  // a list of at most 1,023 characters
constexpr std::size_t kWalkTextCap = 2048;  // the item texts with their terminators

// Starts the helpers that are not running. The worker walks alone when
// none can be started.
void walk_crew_start();

// Cancels and joins the helpers and closes what they held open.
void walk_crew_stop();

// Waits until the helpers woken for the last request are done; the worker
// calls it when a fault has taken it out of walk_crew_run.
void walk_crew_settle();

// For each process id text items[i] (decimal digits), ports[i] becomes the
// remote port of the first socket of that process found in table[0..n)
// (sorted by inode), 0 when none is found or its directory cannot be
// opened ("YOL DB Agent ERROR: 2039 PID [%s]" at level above 3). count is
// at most kMaxWalkItems. The crew reads a copy of the item texts, so that
// they need not outlive the call; items past kWalkTextCap bytes of text
// (with terminators) are not walked and get 0, which a list of at most
// 1,023 characters never reaches.
void walk_crew_run(const char* const* items, std::size_t count, const NetEntry* table, std::size_t n,
                   std::uint32_t* ports);

}  // namespace dorvat
