// The process's own TCP connections to database ports, from the kernel's
// tables: /proc/self/net/tcp and tcp6 (one line per socket: slot, local
// address:port, remote address:port, state, ..., inode; addresses in hex
// as the kernel stores them) joined with /proc/self/fd, whose links read
// "socket:[INODE]", to find the descriptor that holds each one.
//
// Pure functions of their input, or of the files they read; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace agent {

constexpr std::size_t kMaxDbConns = 256;

struct DbConn {
  int local_port = 0;         // the client port the database sees
  int remote_port = 0;        // the database port
  char remote_addr[48] = "";  // dotted IPv4, or IPv6 text
  std::uint64_t inode = 0;
  int fd = -1;  // the descriptor of this process that holds it
};

// Reads one table line (len bytes, not necessarily terminated) of an
// established connection. False for the header, other states and lines
// of another form.
bool parse_tcp_line(const char* line, std::size_t len, bool ipv6, DbConn* out);

// Fills out[0..cap) with the process's own established connections whose
// remote port is one of ports[0..nports), from the tables under proc_root
// ("/proc/self" in use; a folder with net/tcp, net/tcp6 and fd/ in tests),
// each with its descriptor. The tables list the whole network namespace:
// a connection no descriptor of the process holds is left out. Returns the
// count.
std::size_t find_db_conns(const char* proc_root, const int* ports, std::size_t nports, DbConn* out,
                          std::size_t cap);

// The inode of the socket behind descriptor fd of the process under
// proc_root, 0 when fd is no socket.
std::uint64_t socket_inode_of_fd(const char* proc_root, int fd);

}  // namespace agent
