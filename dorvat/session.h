// The console session of the DB agent: set-up, connect, register, receive
// requests and hand them to the worker, and reconnect after a lost link.
//
// Main thread only.
#pragma once

#include <cstddef>

namespace dorvat {

// Runs the session loop until it gives up (reconnect wait 0) or set-up
// fails (console host unresolvable, pipes not created). The maximum
// back-off is accepted and not used. With secure 1 the link runs over TLS
// with the wallet at wallet_location; the console's certificate must name
// cons_host. The wallet_password_cap bytes of wallet_password are cleared
// once the wallet has been opened; a wallet that cannot be opened ends the
// process with status 1. Returns the exit status: 0 when the loop ended
// after a reconnect wait of 0, 1 when set-up failed.
int DB_Agent_Connect(const char* cons_host, int cons_port, int retry, int timeout, const char* vendor,
                     const char* vendor_version, const char* jvm_id, const char* os_name, int max_backoff,
                     int log_level, int keepalive_timeout, int secure, const char* wallet_location,
                     char* wallet_password, std::size_t wallet_password_cap);

// Connects to the console; 1 when the link is up, 0 otherwise.
int yol_connect_to_console();

}  // namespace dorvat
