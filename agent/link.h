// The agent's connections to the console's listener: plain TCP, or TLS in
// the client role (securechannel/, set up once with the agent's wallet)
// with the console's certificate checked against the host name dialled.
//
// Any agent thread; each Connection belongs to the thread that made it.
#pragma once

#include "securechannel/connection.h"

namespace agent {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kWriteTimeoutMs = 30000;

// Sets TLS up for the process with the wallet; 0 or the error. Called
// once before the first secure connection; the caller clears the password.
int set_up_tls(const char* wallet, const char* password);

// Connects to host:port within kConnectTimeoutMs (every address the name
// resolves to, in order), switches on TCP keep-alive so that a console
// host that vanishes is noticed, and with secure runs the handshake.
// False when no connection could be made or the handshake failed; out is
// then empty. What out held before is closed first.
bool connect_console(const char* host, int port, bool secure, securechannel::OwnedConnection& out);

}  // namespace agent
