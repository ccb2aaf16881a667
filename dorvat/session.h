// The console session of the DB agent: set-up, connect, register, receive
// requests and hand them to the worker, and reconnect after a lost link.
//
// Main thread only.
#pragma once

#include <cstddef>

namespace dorvat {

// What the session runs with, from the start-up options.
struct SessionOptions {
  const char* cons_host = "";  // name or address; a certificate must name it
  int cons_port = 0;
  int retry = 0;    // seconds between reconnects; 0 gives up after a lost link
  int timeout = 0;  // seconds a request may take in the worker
  const char* vendor = "";
  const char* vendor_version = "";
  const char* jvm_id = "";
  const char* os_name = "";
  int max_backoff = 0;  // accepted and not used
  int log_level = 0;
  int keepalive_timeout = 0;
  int secure = 0;  // 1: the link runs over TLS with the wallet below
  const char* wallet_location = "";
  char* wallet_password = nullptr;  // cleared (all wallet_password_cap bytes) once the wallet is opened
  std::size_t wallet_password_cap = 0;
};

// Runs the session loop until it gives up (reconnect wait 0) or set-up
// fails (console host unresolvable, pipes not created). With secure 1 the
// link runs over TLS with the wallet at wallet_location; the console's
// certificate must name cons_host. The wallet password is cleared once the
// wallet has been opened; a wallet that cannot be opened ends the process
// with status 1. Returns the exit status: 0 when the loop ended after a
// reconnect wait of 0, 1 when set-up failed.
int DB_Agent_Connect(const SessionOptions& options);

// Connects to the console; 1 when the link is up, 0 otherwise.
int yol_connect_to_console();

}  // namespace dorvat
