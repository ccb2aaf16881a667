// Accepts one simulated agent on a test's listening socket and reads its
// registration up to the terminator (bounded: 2 s per piece), so that the
// connection can be handed to a registry record.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "velmira/channel/protocol.h"
#include "base/platform.h"

namespace velmira::testing {

inline int accept_registered_agent(int listen_fd) {
  // A blocking accept: the agent has connected already.
  int fd = platform::accept_nonblocking(listen_fd);
  EXPECT_GE(fd, 0);
  if (fd >= 0) platform::set_nonblocking(fd, false);
  std::string got;
  char buf[2048];
  while (got.size() < kTerminatorLen ||
         got.compare(got.size() - kTerminatorLen, kTerminatorLen, kTerminator) != 0) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    if (platform::sock_poll(&p, 1, 2000) <= 0) break;
    long n = platform::sock_recv(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return fd;
}

}  // namespace velmira::testing
