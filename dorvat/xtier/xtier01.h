// The "xtier01" request: which client-side port each listed database
// server process serves.
//
// Parameter text: port "|" client-host "|" pid,pid,... "|" (anything
// after that bar is ignored). Answer: for every listed process, in list
// order, that holds a connection from the client host to the port, "pid,"
// and the connection's client port and ","; then "|". Errors are answered
// with the texts below.
//
// Worker thread only (tests: the calling thread); uses NetData,
// proc_net_fd and worker_scratch.
#pragma once

#include <cstddef>

namespace dorvat {

// Limit of the parameter text after the port and its bar.
constexpr std::size_t kXtierParamsMax = 1023;

// Whether a second pass with 127.0.0.1 follows the first: the client host
// text equals the database host's primary address (empty: none), so its
// connections may also arrive over loopback, and it is not 127.0.0.1
// itself, whose pass would only repeat the first.
bool loopback_pass_due(const char* client_host, const char* primary_address);

// Builds the answer for params into out (cap bytes, terminated).
void a_xtierfn01(const char* params, char* out, std::size_t cap);

}  // namespace dorvat
