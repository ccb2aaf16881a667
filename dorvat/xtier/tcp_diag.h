// The TCP socket tables (/proc/net/tcp and tcp6) read through the
// kernel's socket diagnostics instead of their text: one netlink dump of
// both tables (the older request form, which covers both address
// families in one walk of the kernel's hash), or where the kernel lacks
// that, one dump per table; filtered in the kernel by a bytecode program (local port, remote
// address), so the kernel neither formats text nor sends the sockets of
// other ports. The entries are the ones the text tables' search key and
// line pattern give: local port P, remote address one of the pass
// addresses (in tcp6 an IPv4-mapped local and remote address), the remote
// port and the inode. Sockets without an inode (TIME_WAIT, pending
// requests) are left out: no descriptor can name them.
//
// The source is chosen once at set-up (open_proc_net_files); the text
// tables stay the fallback when the kernel or a sandbox offers no
// sock_diag, and for a request whose dump fails.
//
// tcp_diag_open/close and set_tcp_table_source: the main thread before
// the worker starts (tests: the calling thread). The dumps: the worker
// thread only; NetData is written only outside the cancellable stretch
// that waits for the kernel (diag_recv.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvat {

enum class TcpTableSource { kSockDiag, kProcNet };

// Addresses one dump matches: those of the two passes.
constexpr std::size_t kDiagMaxAddrs = 2;

// The tables of a dump: bit 0 the IPv4 table (/proc/net/tcp), bit 1 the
// IPv6 one (tcp6).
constexpr unsigned kTcp4 = 1;
constexpr unsigned kTcp6 = 2;
constexpr unsigned kTcpBoth = kTcp4 | kTcp6;

// Entries found per table (0: tcp, 1: tcp6) and per address.
using DiagFound = std::size_t[2][kDiagMaxAddrs];

// Opens the netlink socket and dumps the TCP tables once (matching
// nothing), both in one dump when the kernel can. True when the tables
// can be dumped; the source is then kSockDiag.
// Otherwise the socket is closed, the source is kProcNet and errno tells
// why.
bool tcp_diag_open();

// Closes the socket; the source becomes kProcNet.
void tcp_diag_close();

TcpTableSource tcp_table_source();

// Chooses the source (tests read both); kSockDiag only while the socket
// is open. Returns the source in effect.
TcpTableSource set_tcp_table_source(TcpTableSource source);

// Whether one dump covers both tables (after a successful open).
bool tcp_diag_dumps_both();

enum class DiagResult { kDone, kFailed, kOutOfMemory };

// Sends the dump request of the tables (kTcp4, kTcp6, or kTcpBoth when
// tcp_diag_dumps_both()) for local port and remote addresses addrs[0..n)
// (in-memory IPv4 values, n at most kDiagMaxAddrs). A dump left unread by an earlier
// request (a cancelled or faulted worker) is dropped with its socket
// first. False (errno set) when no request could be sent.
bool tcp_diag_request(unsigned tables, unsigned port, const std::uint32_t* addrs, std::size_t n);

// Reads the answer to the last request to its end and appends its
// entries to NetData (net_data_ensure must have succeeded); found counts
// them per table and address. kFailed (errno set) when the dump
// failed: the entries appended so far stay. kOutOfMemory when NetData
// could not grow (net_data_make_room).
DiagResult tcp_diag_read(DiagFound& found);

// tcp_diag_request and tcp_diag_read.
DiagResult tcp_diag_collect(unsigned tables, unsigned port, const std::uint32_t* addrs, std::size_t n,
                            DiagFound& found);

}  // namespace dorvat
