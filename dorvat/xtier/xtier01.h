// The agent's side of the "xtier01" request (its format:
// base/xtier01_format.h): the parameter text is what follows the request
// name and its bar.
//
// Worker thread only (tests: the calling thread); uses NetData,
// proc_net_fd and worker_scratch.
#pragma once

#include <cstddef>

#include "base/xtier01_format.h"

namespace dorvat {

using velmira::kXtierParamsMax;

// Whether a second pass with 127.0.0.1 follows the first: the client host
// text equals the database host's primary address (empty: none), so its
// connections may also arrive over loopback, and it is not 127.0.0.1
// itself, whose pass would only repeat the first.
bool loopback_pass_due(const char* client_host, const char* primary_address);

// Builds the answer for params into out (cap bytes, terminated).
void a_xtierfn01(const char* params, char* out, std::size_t cap);

}  // namespace dorvat
