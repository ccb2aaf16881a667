// The TLS descriptor table and the release and close of agent connections.
#include "velmira/channel/connection.h"

#include "velmira/channel/get_info.h"
#include "base/platform.h"
#include "velmira/registry/registry.h"

namespace velmira::channel {

// Takes agent connections down in layers: the record's fields are detached, the TLS side is
// released, then the descriptor is closed. The descriptor table is shared under cons_fd_lock. It
// starts out all zero, which counts as taken, so clear_fd_table must run before take_fd_entry can
// find a slot.
std::atomic<int> cons_secure{0};
Mutex cons_fd_lock;
int cons_fd_table[kFdTableSize];

void clear_fd_table() {
  MutexLock hold(cons_fd_lock);
  for (int& e : cons_fd_table) e = -1;
}

int take_fd_entry(int fd) {
  MutexLock hold(cons_fd_lock);
  for (std::size_t i = 0; i < kFdTableSize; ++i) {
    if (cons_fd_table[i] == -1) {
      cons_fd_table[i] = fd;
      return static_cast<int>(i);
    }
  }
  return -1;
}

securechannel::Connection console_connection(int fd, ssl_st* ssl) {
  securechannel::Connection c;
  c.fd = fd;
  c.ssl = ssl;
  c.secure = cons_secure.load() != 0;
  c.server = true;
  return c;
}

securechannel::Connection record_connection(const registry::JvmInfo* rec) {
  return console_connection(rec->sock, rec->tlsContext);
}

void release_connection(securechannel::Connection& c) {
  if (cons_secure.load() == 0) return;
  {
    MutexLock hold(cons_fd_lock);
    for (int& e : cons_fd_table) {
      if (e == c.fd) {
        e = -1;
        break;
      }
    }
  }
  securechannel::conn_release(c);
}

void close_connection(securechannel::Connection& c) {
  release_connection(c);
  if (c.fd != 0 && c.fd != -1) {
    // Must precede the close: afterwards a new socket may get the same number, and the old entry
    // would pass for its armed time-out.
    forget_receive_timeout(c.fd);
    platform::sock_shutdown(c.fd);
    platform::sock_close(c.fd);
  }
  c = securechannel::Connection{};
}

void close_record_connection(registry::JvmInfo* rec, char new_status) {
  securechannel::Connection c;
  {
    MutexLock hold(registry::registry_lock);
    c = record_connection(rec);
    // Cleared under registry_lock, so a thread reading sock under it finds 0 or a descriptor still
    // open; the close waits until the lock is dropped.
    rec->sock = 0;
    rec->tlsContext = nullptr;
    if (new_status != 0) rec->status = new_status;
  }
  close_connection(c);
}

}  // namespace velmira::channel
