// TCP socket tables through netlink sock_diag dumps.
#include "dorvat/xtier/tcp_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "dorvat/xtier/diag_recv.h"
#include "dorvat/xtier/net_data.h"

namespace dorvat {

namespace {

// TCP states of the tcp_states enumeration that can hold an inode: all
// but TIME_WAIT (6) and the pending-request mini sockets (12).
constexpr std::uint32_t kStates = ~((1u << 6) | (1u << 12));

// The third 32-bit word of an IPv4-mapped IPv6 address as the text tables
// print it (its in-memory value in hex: "FFFF0000" on this host).
constexpr std::uint32_t kMappedWord = 0xFFFF0000u;

// A dump answer is read in datagrams of at most about 32 KiB.
constexpr std::size_t kRecvBuffer = 65536;

// Set by the main thread at set-up, then used by the worker alone (the
// worker is started after set-up, which orders the two); no lock.
int g_fd = -1;                  // the netlink socket, -1 when none
bool g_open = false;            // the socket passed the set-up dumps
bool g_both = false;            // one dump (the older request form) covers both tables
TcpTableSource g_source = TcpTableSource::kProcNet;
bool g_dump_pending = false;    // a dump was requested and not read to its end
std::uint32_t g_seq = 0;

struct Query {
  unsigned tables;  // kTcp4, kTcp6 or kTcpBoth
  unsigned port;
  std::uint32_t addrs[kDiagMaxAddrs];
  std::size_t n;
  bool collect;  // false for the set-up dumps
};
Query g_query{};

alignas(nlmsghdr) char g_buf[kRecvBuffer];

int new_socket() { return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }

// Appends one operation of the filter; returns the bytes written.
std::size_t put_op(unsigned char* at, unsigned char code, std::size_t yes, std::size_t no) {
  inet_diag_bc_op op{};
  op.code = code;
  op.yes = static_cast<unsigned char>(yes);
  op.no = static_cast<unsigned short>(no);
  std::memcpy(at, &op, sizeof op);
  return sizeof op;
}

std::size_t put_cond(unsigned char* at, unsigned char family, unsigned char prefix, int port,
                     const std::uint32_t* addr) {
  inet_diag_hostcond c{};
  c.family = family;
  c.prefix_len = prefix;
  c.port = port;
  std::memcpy(at, &c, sizeof c);
  std::size_t len = sizeof c;
  if (addr != nullptr) {
    std::memcpy(at + len, addr, sizeof *addr);
    len += sizeof *addr;
  }
  return len;
}

// The filter: local port equal to port, and remote address equal to one
// of the addresses (an IPv4-mapped one for IPv6 sockets: the kernel
// compares an IPv4 condition with those). An operation goes on to the
// next one when it holds, and jumps by its "no" length otherwise; a
// jump past the end rejects the socket, reaching the end exactly accepts
// it. Returns the filter's length.
std::size_t build_filter(unsigned char* bc, unsigned port, const std::uint32_t* addrs, std::size_t n) {
  constexpr std::size_t kOp = sizeof(inet_diag_bc_op);
  constexpr std::size_t kPortCond = kOp + sizeof(inet_diag_hostcond);
  constexpr std::size_t kAddrCond = kPortCond + sizeof(std::uint32_t);
  const std::size_t total = kPortCond + n * kAddrCond + (n - 1) * kOp;
  std::size_t at = 0;
  at += put_op(bc + at, INET_DIAG_BC_S_COND, kPortCond, total + 4);
  at += put_cond(bc + at, AF_UNSPEC, 0, static_cast<int>(port), nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    const bool last = i + 1 == n;
    // Not this address: on to the next condition past the jump, or reject.
    at += put_op(bc + at, INET_DIAG_BC_D_COND, kAddrCond, kAddrCond + (last ? 4 : kOp));
    at += put_cond(bc + at, AF_INET, 32, -1, &addrs[i]);
    if (!last) {
      // This address: jump to the end (a jump always takes "no").
      const std::size_t rest = total - at;
      at += put_op(bc + at, INET_DIAG_BC_JMP, kOp, rest);
    }
  }
  return at;
}

bool send_request(const Query& q) {
  if (g_dump_pending || g_fd < 0) {
    // The rest of an unread dump would block a new one on this socket.
    if (g_fd >= 0) ::close(g_fd);
    g_dump_pending = false;
    g_fd = new_socket();
    if (g_fd < 0) return false;
  }
  unsigned char msg[256] = {};
  nlmsghdr nlh{};
  // Both tables: the older request form dumps both address families.
  inet_diag_req both{};
  both.idiag_states = kStates;
  inet_diag_req_v2 one{};
  one.sdiag_family = q.tables == kTcp6 ? AF_INET6 : AF_INET;
  one.sdiag_protocol = IPPROTO_TCP;
  one.idiag_states = kStates;
  // The port in the request itself is tested while the kernel walks its
  // hash, before it takes a socket up for the filter: most sockets of a
  // busy host cost no more than that test.
  both.id.idiag_sport = htons(static_cast<std::uint16_t>(q.port));
  one.id.idiag_sport = both.id.idiag_sport;
  const void* req = q.tables == kTcpBoth ? static_cast<const void*>(&both) : &one;
  const std::size_t req_len = q.tables == kTcpBoth ? sizeof both : sizeof one;
  unsigned char bc[128];
  const std::size_t bc_len = build_filter(bc, q.port, q.addrs, q.n);
  nlattr attr{};
  attr.nla_type = INET_DIAG_REQ_BYTECODE;
  attr.nla_len = static_cast<unsigned short>(NLA_HDRLEN + bc_len);
  nlh.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(req_len) + NLA_ALIGN(attr.nla_len));
  nlh.nlmsg_type = q.tables == kTcpBoth ? TCPDIAG_GETSOCK : SOCK_DIAG_BY_FAMILY;
  nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  nlh.nlmsg_seq = ++g_seq;
  std::memcpy(msg, &nlh, sizeof nlh);
  std::memcpy(msg + NLMSG_HDRLEN, req, req_len);
  std::memcpy(msg + NLMSG_LENGTH(req_len), &attr, sizeof attr);
  std::memcpy(msg + NLMSG_LENGTH(req_len) + NLA_HDRLEN, bc, bc_len);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(g_fd, msg, nlh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(nlh.nlmsg_len)) {
    if (sent >= 0) errno = EIO;
    return false;
  }
  g_query = q;
  g_dump_pending = true;
  return true;
}

// Whether the words are an IPv4-mapped address in the form the text key
// and line pattern accept.
bool mapped(const std::uint32_t* w) { return w[0] == 0 && w[1] == 0 && w[2] == kMappedWord; }

// Adds one socket of the dump when it is one the text tables would give.
// False when NetData could not grow.
bool take(const inet_diag_msg& m, DiagFound& found) {
  const Query& q = g_query;
  if (ntohs(m.id.idiag_sport) != q.port || m.idiag_inode == 0) return true;
  std::uint32_t remote;
  int table;
  if (m.idiag_family == AF_INET && (q.tables & kTcp4) != 0) {
    table = 0;
    remote = m.id.idiag_dst[0];
  } else if (m.idiag_family == AF_INET6 && (q.tables & kTcp6) != 0) {
    if (!mapped(m.id.idiag_src) || !mapped(m.id.idiag_dst)) return true;
    table = 1;
    remote = m.id.idiag_dst[3];
  } else {
    return true;
  }
  for (std::size_t i = 0; i < q.n; ++i) {
    if (q.addrs[i] != remote) continue;
    if (!net_data_make_room()) return false;
    net_data_push(m.idiag_inode, ntohs(m.id.idiag_dport));
    ++found[table][i];
    return true;
  }
  return true;
}

// NLMSG_OK without its comparison of the header's unsigned length with the
// signed count.
bool message_fits(const nlmsghdr* h, int left) {
  return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<unsigned>(left);
}

DiagResult read_dump(DiagFound& found) {
  for (;;) {
    ssize_t got = diag_recv(g_fd, g_buf, sizeof g_buf);
    if (got < 0) return DiagResult::kFailed;
    if (got == 0) {
      errno = EIO;
      return DiagResult::kFailed;
    }
    int left = static_cast<int>(got);
    for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(g_buf); message_fits(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != g_seq) continue;  // an answer to an earlier request
      if (h->nlmsg_type == NLMSG_DONE) {
        g_dump_pending = false;
        int status = 0;
        if (h->nlmsg_len >= NLMSG_LENGTH(sizeof status)) std::memcpy(&status, NLMSG_DATA(h), sizeof status);
        if (status < 0) {
          errno = -status;
          return DiagResult::kFailed;
        }
        return DiagResult::kDone;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        g_dump_pending = false;
        nlmsgerr e{};
        if (h->nlmsg_len >= NLMSG_LENGTH(sizeof e)) std::memcpy(&e, NLMSG_DATA(h), sizeof e);
        errno = e.error < 0 ? -e.error : EIO;
        return DiagResult::kFailed;
      }
      const bool socket_msg = h->nlmsg_type == SOCK_DIAG_BY_FAMILY || h->nlmsg_type == TCPDIAG_GETSOCK;
      if (!socket_msg || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)) || !g_query.collect) continue;
      inet_diag_msg m;
      std::memcpy(&m, NLMSG_DATA(h), sizeof m);
      if (!take(m, found)) return DiagResult::kOutOfMemory;
    }
  }
}

}  // namespace

bool tcp_diag_open() {
  tcp_diag_close();
  g_fd = new_socket();
  if (g_fd < 0) return false;
  // Port 0 matches no socket of the tables.
  DiagFound found{};
  Query probe{kTcpBoth, 0, {0, 0}, 1, false};
  g_both = send_request(probe) && read_dump(found) == DiagResult::kDone;
  for (unsigned tables : {kTcp4, kTcp6}) {
    if (g_both) break;
    probe.tables = tables;
    if (!send_request(probe) || read_dump(found) != DiagResult::kDone) {
      const int err = errno;
      tcp_diag_close();
      errno = err;
      return false;
    }
  }
  g_open = true;
  g_source = TcpTableSource::kSockDiag;
  return true;
}

void tcp_diag_close() {
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
  g_open = false;
  g_both = false;
  g_dump_pending = false;
  g_source = TcpTableSource::kProcNet;
}

TcpTableSource tcp_table_source() { return g_source; }

TcpTableSource set_tcp_table_source(TcpTableSource source) {
  g_source = source == TcpTableSource::kSockDiag && g_open ? source : TcpTableSource::kProcNet;
  return g_source;
}

bool tcp_diag_dumps_both() { return g_both; }

bool tcp_diag_request(unsigned tables, unsigned port, const std::uint32_t* addrs, std::size_t n) {
  if (n == 0 || n > kDiagMaxAddrs || tables == 0 || tables > kTcpBoth || (tables == kTcpBoth && !g_both)) {
    errno = EINVAL;
    return false;
  }
  Query q{tables, port, {0, 0}, n, true};
  for (std::size_t i = 0; i < n; ++i) q.addrs[i] = addrs[i];
  return send_request(q);
}

DiagResult tcp_diag_read(DiagFound& found) {
  for (auto& table : found)
    for (std::size_t& count : table) count = 0;
  if (!g_dump_pending) {
    errno = EINVAL;
    return DiagResult::kFailed;
  }
  return read_dump(found);
}

DiagResult tcp_diag_collect(unsigned tables, unsigned port, const std::uint32_t* addrs, std::size_t n,
                            DiagFound& found) {
  if (!tcp_diag_request(tables, port, addrs, n)) return DiagResult::kFailed;
  return tcp_diag_read(found);
}

}  // namespace dorvat
