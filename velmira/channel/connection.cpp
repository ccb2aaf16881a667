// The TLS descriptor table and the release and close of agent connections.
#include "velmira/channel/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include "securechannel/transport.h"
#include "velmira/channel/get_info.h"
#include "velmira/registry/registry.h"

namespace velmira {

std::atomic<int> cons_secure{0};
int cons_fd_table[kFdTableSize];
std::mutex cons_fd_lock;

void clear_fd_table() {
  std::lock_guard<std::mutex> hold(cons_fd_lock);
  for (int& e : cons_fd_table) e = -1;
}

int take_fd_entry(int fd) {
  std::lock_guard<std::mutex> hold(cons_fd_lock);
  for (std::size_t i = 0; i < kFdTableSize; ++i) {
    if (cons_fd_table[i] == -1) {
      cons_fd_table[i] = fd;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void release_connection(void** tls_context, int fd) {
  if (cons_secure.load() == 0) return;
  {
    std::lock_guard<std::mutex> hold(cons_fd_lock);
    for (int& e : cons_fd_table) {
      if (e == fd) {
        e = -1;
        break;
      }
    }
  }
  if (tls_context != nullptr && *tls_context != nullptr) securechannel::conn_release(tls_context);
}

void close_connection(void** tls_context, int fd) {
  release_connection(tls_context, fd);
  if (fd != 0) {
    forget_receive_timeout(fd);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

void close_record_connection(JvmInfo* rec, char new_status) {
  int fd;
  void* ctx;
  {
    std::lock_guard<std::mutex> hold(registry_lock);
    fd = rec->sock;
    ctx = rec->tlsContext;
    rec->sock = 0;
    rec->tlsContext = nullptr;
    if (new_status != 0) rec->status = new_status;
  }
  close_connection(&ctx, fd);
}

}  // namespace velmira
