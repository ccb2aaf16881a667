// TLS for the console link. This build carries no TLS toolkit, so a wallet
// can never be opened: secure communication 1 ends the program the way an
// unusable wallet does. Values other than 0 and 1 run the link as plain
// TCP and never come here.
#include "dorvat/secure_link.h"

#include <cstdlib>

#include "dorvat/log.h"
#include "securechannel/transport.h"

namespace dorvat {

void secure_setup(const char* /*wallet_location*/, const char* /*wallet_password*/) {
  dv_msg("Yol Communication : Exiting as wallet authentication failed\n");
  std::exit(1);
}

void secure_open(int /*fd*/, void** context) { *context = nullptr; }

void secure_close(void** context) { securechannel::conn_release(context); }

}  // namespace dorvat
