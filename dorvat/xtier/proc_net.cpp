// Opening the kernel socket tables, and the search key and field reader
// of their lines.
#include "dorvat/xtier/proc_net.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "dorvat/log.h"
#include "dorvat/xtier/tcp_diag.h"
#include "base/bounded_text.h"

namespace dorvat {

// Opens the kernel's socket tables and provides the two text steps for using them: a key to find a
// connection's line and a parser for the fields of that line. The descriptors are shared through
// proc_net_fd. The parser moves a cursor left to right, never past the end of the line, and gives
// up at the first field that does not fit.
int proc_net_fd[kProcNetFiles] = {-1, -1, -1, -1, -1, -1};

void open_proc_net_files() {
  static const char* const kPaths[kProcNetFiles] = {"/proc/net/tcp",  "/proc/net/udp",  "/proc/net/raw",
                                                    "/proc/net/tcp6", "/proc/net/udp6", "/proc/net/raw6"};
  // Closing first lets a repeated call start over without leaking descriptors, and leaves -1 for
  // files the early stop below never reaches.
  for (int i = 0; i < kProcNetFiles; ++i) {
    if (proc_net_fd[i] >= 0) ::close(proc_net_fd[i]);
    proc_net_fd[i] = -1;
  }
  // The IPv6 files come first because the next loop may stop early; one that fails to open just
  // stays -1.
  for (int i = 3; i < kProcNetFiles; ++i) proc_net_fd[i] = ::open(kPaths[i], O_RDONLY | O_CLOEXEC);
  for (int i = 0; i < 3; ++i) {
    proc_net_fd[i] = ::open(kPaths[i], O_RDONLY | O_CLOEXEC);
    if (proc_net_fd[i] < 0) {
      dv_log_perror(3, "DB Agent Error 2003:");
      break;
    }
  }
  if (tcp_diag_open())
    dv_msg("YOL DB Agent: TCP socket tables read through sock_diag\n");
  else
    dv_perror("YOL DB Agent: sock_diag unavailable, TCP socket tables read from /proc/net");
}

void net_search_key(char* dst, std::size_t cap, unsigned port, std::uint32_t addr, bool ipv6_file) {
  if (ipv6_file)
    velmira::format_text(dst, cap, ":%04X %s%08X", port, kMappedPrefix, static_cast<unsigned>(addr));
  else
    velmira::format_text(dst, cap, ":%04X %08X", port, static_cast<unsigned>(addr));
}

namespace {

// A cursor over one line, with the conversions the pattern uses. Each
// number conversion skips leading white space, as scanf's do; a literal
// character must follow at once.
struct Cursor {
  const char* p;
  const char* end;

  void skip_space() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  }
  bool literal(char c) {
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  bool literal(const char* text) {
    std::size_t n = std::strlen(text);
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, text, n) != 0) return false;
    p += n;
    return true;
  }
  // Succeeds when at least one digit was read and stops at the first character that is not one:
  // "1F90:" in base 16 gives 8080 and leaves the colon for literal().
  bool number(int base, std::uint64_t* out) {
    skip_space();
    std::uint64_t v = 0;
    const char* start = p;
    while (p < end) {
      int d;
      char c = *p;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      ++p;
    }
    if (out != nullptr) *out = v;
    return p != start;
  }
  bool hex(std::uint64_t* out = nullptr) { return number(16, out); }
  bool dec(std::uint64_t* out = nullptr) { return number(10, out); }
  bool address_port(bool ipv6_file, std::uint64_t* port) {
    skip_space();
    // The prefix must be consumed first, leaving the 8 digits of the IPv4 value; a native IPv6
    // address fails here.
    if (ipv6_file && !literal(kMappedPrefix)) return false;
    return hex() && literal(':') && hex(port);
  }
};

}  // namespace

bool parse_net_line(const char* line, std::size_t len, bool ipv6_file, std::uint32_t* remote_port,
                    std::uint32_t* inode) {
  Cursor c{line, line + len};
  std::uint64_t port = 0;
  std::uint64_t ino = 0;
  // Order matters, as each call moves the cursor. A line starting "0: 0100007F:1F90 0A00000A:C350"
  // sets port to 50000, from C350.
  bool ok = c.dec() && c.literal(':') &&           // slot
            c.address_port(ipv6_file, nullptr) &&  // local address and port
            c.address_port(ipv6_file, &port) &&    // remote address and port
            c.hex() &&                             // state
            c.hex() && c.literal(':') && c.hex() &&  // transmit and receive queue
            c.hex() && c.literal(':') && c.hex() &&  // timer and expiry
            c.hex() &&                             // retransmits
            c.dec() && c.dec() &&                  // uid, time-out
            c.dec(&ino);                           // inode
  if (!ok) return false;
  *remote_port = static_cast<std::uint32_t>(port);
  *inode = static_cast<std::uint32_t>(ino);
  return true;
}

}  // namespace dorvat
