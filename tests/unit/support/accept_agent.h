// Accepts one simulated agent on a test's listening socket and reads its
// registration up to the terminator (bounded: 2 s per piece), so that the
// connection can be handed to a registry record.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

#include "velmira/channel/protocol.h"

namespace velmira::testing {

inline int accept_registered_agent(int listen_fd) {
  int fd = ::accept(listen_fd, nullptr, nullptr);
  EXPECT_GE(fd, 0);
  std::string got;
  char buf[2048];
  while (got.size() < kTerminatorLen ||
         got.compare(got.size() - kTerminatorLen, kTerminatorLen, kTerminator) != 0) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return fd;
}

}  // namespace velmira::testing
