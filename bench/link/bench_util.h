// Helpers shared by the console-link benchmarks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/bounded_text.h"
#include "base/wire_format.h"
#include "velmira/registry/registry.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A listening socket on 127.0.0.1 with a free port.
inline int listen_loopback(int* port, int backlog = 512) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, backlog);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Reads from fd until the bytes received end with the terminator; returns
// the count, or -1.
inline long read_until_terminator(int fd, char* buf, std::size_t cap) {
  std::size_t got = 0;
  while (got < cap) {
    ssize_t n = ::recv(fd, buf + got, cap - got, 0);
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
    if (got >= velmira::kTerminatorLen &&
        std::memcmp(buf + got - velmira::kTerminatorLen, velmira::kTerminator, velmira::kTerminatorLen) == 0) return static_cast<long>(got);
  }
  return -1;
}

// Accepts one connection and drops the registration it carries.
inline int accept_registered(int lfd) {
  int fd = ::accept(lfd, nullptr, nullptr);
  char buf[4096];
  read_until_terminator(fd, buf, sizeof buf);
  return fd;
}

// Gives fd to a fresh Java-agent record, as the listener would.
inline velmira::registry::JvmInfo* record_for(int fd) {
  velmira::MutexLock hold(velmira::registry::registry_lock);
  velmira::registry::JvmInfo* rec = velmira::registry::take_free_record(velmira::registry::java_agents);
  rec->id = static_cast<int>(rec - velmira::registry::jvminfo_base);
  velmira::copy_text(rec->hostName, "benchhost");
  velmira::copy_text(rec->osName, "Linux");
  velmira::copy_text(rec->vendor, "Simvendor");
  velmira::copy_text(rec->version, "1.0");
  velmira::copy_text(rec->agentId, "7001");
  rec->status = 'A';
  rec->sock = fd;
  gettimeofday(&rec->lastPing, nullptr);
  return rec;
}

}  // namespace bench
