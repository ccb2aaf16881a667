// dbstandin: a stand-in database server on loopback. It listens on a free
// port of 127.0.0.1 and prints "PORT <n>" on standard output; every
// connection it accepts is served by a forked server process of its own,
// which writes "PID <pid>\n" on the connection and then holds it open until
// the client closes it. The program ends, and its server processes with
// it, when its standard input closes.
//
//   dbstandin
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A server process: announces itself, then waits for the client to close.
[[noreturn]] void serve(int fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::string hello = "PID " + std::to_string(::getpid()) + "\n";
  if (::write(fd, hello.data(), hello.size()) < 0) _exit(1);
  char buf[256];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
  _exit(0);
}

}  // namespace

int main() {
  ::signal(SIGCHLD, SIG_IGN);  // server processes are reaped by the kernel
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(lfd, 512) != 0 || ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("dbstandin: listen");
    return 1;
  }
  std::printf("PORT %d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  pollfd fds[2] = {{lfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char c;
      if (::read(STDIN_FILENO, &c, 1) <= 0) break;
    }
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(lfd);
        serve(fd);
      }
      ::close(fd);
    }
  }
  return 0;
}
