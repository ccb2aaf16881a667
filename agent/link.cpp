// Connections to the console.
#include "agent/link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "agent/log.h"
#include "base/owned_fd.h"
#include "securechannel/yolqv.h"

namespace agent {

namespace {

// Keep-alive: probes after a minute of silence, every 10 s, 3 of them.
constexpr int kKeepIdle = 60;
constexpr int kKeepInterval = 10;
constexpr int kKeepCount = 3;

int connect_one(const addrinfo* a) {
  velmira::OwnedSocket owned(::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = owned.get();
  if (fd < 0) return -1;
  if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) return -1;
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, kConnectTimeoutMs);
  } while (rc < 0 && errno == EINTR);
  int err = 0;
  socklen_t len = sizeof err;
  if (rc != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    if (err != 0) errno = err;
    return -1;
  }
  // Connections are used blocking; waits go through conn_wait_readable.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdle, sizeof kKeepIdle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepInterval, sizeof kKeepInterval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
  return owned.release();
}

}  // namespace

int set_up_tls(const char* wallet, const char* password) {
  return securechannel::YolInitializeAllQvStuff(wallet, password, securechannel::kQvClient);
}

bool connect_console(const char* host, int port, bool secure, securechannel::OwnedConnection& out) {
  out.reset();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo* res = nullptr;
  const int gai = ::getaddrinfo(host, service, &hints, &res);
  if (gai != 0 || res == nullptr) {
    agent_log(0, "cannot resolve the console host %s: %s", host, gai_strerror(gai));
    return false;
  }
  int fd = -1;
  for (const addrinfo* a = res; a != nullptr && fd < 0; a = a->ai_next) fd = connect_one(a);
  ::freeaddrinfo(res);
  if (fd < 0) {
    agent_perror(0, "cannot connect to the console %s:%d", host, port);
    return false;
  }
  out.reset(securechannel::plain_connection(fd));
  if (!secure) return true;
  out.get().secure = true;
  if (securechannel::YolQvCreateNewContext(&out.get(), host) != 0) {
    // No close_notify for a session that never was.
    securechannel::Connection failed = out.release();
    securechannel::conn_abort(failed);
    return false;
  }
  return true;
}

}  // namespace agent
