// The agent's side of the "xtier01" request (its format:
// base/xtier01_format.h): the parameter text is what follows the request
// name and its bar.
//
// Worker thread only (tests: the calling thread); uses NetData,
// proc_net_fd and worker_scratch.
#pragma once

#include <cstddef>

#include "dorvat/xtier/xtier_params.h"

namespace dorvat {

// Whether a second pass with 127.0.0.1 follows the first: the client host
// text equals the database host's primary address (empty: none), so its
// connections may also arrive over loopback, and it is not 127.0.0.1
// itself, whose pass would only repeat the first.
bool loopback_pass_due(const char* client_host, const char* primary_address);

// Builds the answer for params into out (cap bytes, terminated): reads
// them (xtier_params.h), answers a malformed text with its error, and runs
// the rest.
void a_xtierfn01(const char* params, char* out, std::size_t cap);

// Builds the answer for a parameter text already read: resolves the client
// host, reads the kernel tables and walks the listed processes.
void run_xtier01(const XtierParams& request, char* out, std::size_t cap);

}  // namespace dorvat
