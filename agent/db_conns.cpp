// Database connections from the kernel's tables.
#include "agent/db_conns.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/bounded_text.h"

namespace agent {

namespace {

constexpr char kEstablished[] = "01";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads n hex digits at p into bytes of the in-memory 32-bit words the
// kernel prints (each word in host order).
bool hex_address(const char* p, std::size_t n, unsigned char* bytes) {
  for (std::size_t w = 0; w < n / 8; ++w) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      const int d = hex_digit(p[w * 8 + i]);
      if (d < 0) return false;
      v = v << 4 | static_cast<std::uint32_t>(d);
    }
    std::memcpy(bytes + w * 4, &v, 4);
  }
  return true;
}

bool hex_number(const char* p, std::size_t n, std::uint64_t* out) {
  if (n == 0 || n > 16) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int d = hex_digit(p[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  *out = v;
  return true;
}

// The blank-separated words of a line.
std::size_t split_words(const char* line, std::size_t len, const char** words, std::size_t* lens,
                        std::size_t max) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < len && n < max) {
    while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= len || line[i] == '\n') break;
    const std::size_t start = i;
    while (i < len && line[i] != ' ' && line[i] != '\t' && line[i] != '\n') ++i;
    words[n] = line + start;
    lens[n] = i - start;
    ++n;
  }
  return n;
}

bool address_port(const char* w, std::size_t len, bool ipv6, char* text, std::size_t cap, int* port) {
  const std::size_t addr_len = ipv6 ? 32 : 8;
  if (len != addr_len + 5 || w[addr_len] != ':') return false;
  std::uint64_t p = 0;
  if (!hex_number(w + addr_len + 1, 4, &p)) return false;
  *port = static_cast<int>(p);
  unsigned char bytes[16];
  if (!hex_address(w, addr_len, bytes)) return false;
  if (ipv6) {
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes, kMapped, 12) == 0) return inet_ntop(AF_INET, bytes + 12, text, cap) != nullptr;
    return inet_ntop(AF_INET6, bytes, text, cap) != nullptr;
  }
  return inet_ntop(AF_INET, bytes, text, cap) != nullptr;
}

struct OwnSocket {
  std::uint64_t inode;
  int fd;
  bool operator<(const OwnSocket& o) const { return inode < o.inode; }
};

// The sockets behind this process's descriptors, sorted by inode.
std::vector<OwnSocket> own_sockets(const char* proc_root) {
  std::vector<OwnSocket> own;
  char path[512];
  velmira::format_text(path, sizeof path, "%s/fd", proc_root);
  DIR* d = ::opendir(path);
  if (d == nullptr) return own;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const int fd = std::atoi(e->d_name);
    const std::uint64_t inode = socket_inode_of_fd(proc_root, fd);
    if (inode != 0) own.push_back({inode, fd});
  }
  ::closedir(d);
  std::sort(own.begin(), own.end());
  return own;
}

// The kernel's tables list every socket of the network namespace, other
// processes' too: only the lines of this process's own sockets are kept.
void scan_table(const char* path, bool ipv6, const int* ports, std::size_t nports,
                const std::vector<OwnSocket>& own, DbConn* out, std::size_t cap, std::size_t* count) {
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return;
  char line[512];
  while (*count < cap && std::fgets(line, sizeof line, f) != nullptr) {
    DbConn c;
    if (!parse_tcp_line(line, std::strlen(line), ipv6, &c)) continue;
    bool wanted = false;
    for (std::size_t i = 0; i < nports && !wanted; ++i) wanted = ports[i] == c.remote_port;
    if (!wanted) continue;
    const auto it = std::lower_bound(own.begin(), own.end(), OwnSocket{c.inode, -1});
    if (it == own.end() || it->inode != c.inode) continue;
    // A table that changes while it is read can show a line twice (the
    // kernel reads it a page at a time): a socket is listed once.
    bool listed = false;
    for (std::size_t i = 0; i < *count && !listed; ++i) listed = out[i].inode == c.inode;
    if (listed) continue;
    c.fd = it->fd;
    out[(*count)++] = c;
  }
  std::fclose(f);
}

}  // namespace

bool parse_tcp_line(const char* line, std::size_t len, bool ipv6, DbConn* out) {
  const char* w[12];
  std::size_t l[12];
  const std::size_t n = split_words(line, len, w, l, 12);
  // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
  if (n < 10 || l[0] < 2 || w[0][l[0] - 1] != ':') return false;
  if (l[3] != 2 || std::memcmp(w[3], kEstablished, 2) != 0) return false;
  char local[48];
  DbConn c;
  if (!address_port(w[1], l[1], ipv6, local, sizeof local, &c.local_port)) return false;
  if (!address_port(w[2], l[2], ipv6, c.remote_addr, sizeof c.remote_addr, &c.remote_port)) return false;
  std::uint64_t inode = 0;
  for (std::size_t i = 0; i < l[9]; ++i) {
    if (w[9][i] < '0' || w[9][i] > '9') return false;
    inode = inode * 10 + static_cast<std::uint64_t>(w[9][i] - '0');
  }
  if (l[9] == 0) return false;
  c.inode = inode;
  *out = c;
  return true;
}

std::uint64_t socket_inode_of_fd(const char* proc_root, int fd) {
  char path[512];
  velmira::format_text(path, sizeof path, "%s/fd/%d", proc_root, fd);
  char link[64];
  const ssize_t n = ::readlink(path, link, sizeof link - 1);
  if (n <= 0) return 0;
  link[n] = '\0';
  if (std::strncmp(link, "socket:[", 8) != 0) return 0;
  return std::strtoull(link + 8, nullptr, 10);
}

std::size_t find_db_conns(const char* proc_root, const int* ports, std::size_t nports, DbConn* out,
                          std::size_t cap) {
  const std::vector<OwnSocket> own = own_sockets(proc_root);
  if (own.empty()) return 0;
  std::size_t count = 0;
  char path[512];
  velmira::format_text(path, sizeof path, "%s/net/tcp", proc_root);
  scan_table(path, false, ports, nports, own, out, cap, &count);
  velmira::format_text(path, sizeof path, "%s/net/tcp6", proc_root);
  scan_table(path, true, ports, nports, own, out, cap, &count);
  return count;
}

}  // namespace agent
