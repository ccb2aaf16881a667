// The console's TLS handshake driven from a buffer: the input is what an
// agent sends on a fresh connection (its first flight, then records),
// after which the agent stops sending. The handshake must end, and fail
// cleanly when the bytes are not a client's. A handshake that completes
// has its first record read as an agent's first message.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "securechannel/connection.h"
#include "securechannel/yolqv.h"
#include "test_wallets.h"
#include "tests/fuzz/fuzz_util.h"

using namespace securechannel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const testing::TestWallets& w = testing::test_wallets();
  std::string loc = "file:" + w.dir("console");
  if (YolInitializeAllQvStuff(loc.c_str(), w.password.c_str(), kQvServer) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int sv[2];
  if (!velmira::fuzz::stream_pair(sv)) return 0;
  velmira::fuzz::write_all(sv[1], data, size);
  ::shutdown(sv[1], SHUT_WR);  // the server's flight still has room to go out
  Connection c;
  c.fd = sv[0];
  c.secure = true;
  c.server = true;
  if (YolQvCreateNewContext(&c, nullptr, 2000) == 0) {
    char buf[4096];
    (void)conn_read(c, buf, sizeof buf);
  }
  conn_abort(c);
  ::close(sv[1]);
  return 0;
}
