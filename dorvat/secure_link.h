// The TLS side of the console link as the DB agent uses it: the
// process-wide set-up with the wallet, one context per connection with
// its handshake, and its clean-up. Reads and writes go through
// securechannel/transport.h with the context; a null context is plain
// TCP.
//
// Main thread only.
#pragma once

namespace dorvat {

// Sets up TLS in the client role with the wallet. A wallet that cannot be
// opened ends the process with status 1.
void secure_setup(const char* wallet_location, const char* wallet_password);

// Creates the context of the connected socket fd and runs the handshake;
// *context receives it. A failed handshake is reported and leaves the
// link up: its first read or write then fails.
void secure_open(int fd, void** context);

// Closes and forgets the connection's context.
void secure_close(void** context);

}  // namespace dorvat
