// The six kernel socket tables read by cross-tier requests as text,
// opened once at set-up and re-read from their start on every request, and
// the search key and fields of their lines.
//
// A line reads: slot ":" local-address ":" port, remote-address ":" port,
// state, tx-queue ":" rx-queue, timer ":" expiry, retransmits, uid,
// time-out, inode, and more. Addresses are the in-memory 32-bit value in
// uppercase hex (127.0.0.1 is 0100007F on a little-endian host); in the
// IPv6 files an IPv4-mapped address is "0000000000000000FFFF0000" and the
// 8 digits of the IPv4 value.
//
// The files: opened by the main thread before the worker starts; read by
// the worker. The line functions: pure functions of their arguments; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvat {

// Indexes 0 to 5: /proc/net/tcp, udp, raw, tcp6, udp6, raw6. -1 marks a
// file that could not be opened; it is skipped.
constexpr int kProcNetFiles = 6;
extern int proc_net_fd[kProcNetFiles];

// True for the indexes of the IPv6 files.
inline bool proc_net_is_ipv6(int index) { return index >= 3; }

// Opens tcp6, udp6 and raw6, then tcp, udp and raw, stopping at the first
// of these three that fails ("DB Agent Error 2003:" at level above 3).
// Then chooses where the TCP tables are read from (tcp_diag.h) and says
// so once in the log. The text files stay open as the fallback.
void open_proc_net_files();

constexpr char kMappedPrefix[] = "0000000000000000FFFF0000";

// The key that a line of a connection from client address addr (its
// in-memory value) to local port matches: ":%04X %08X" for the IPv4
// files, ":%04X 0000000000000000FFFF0000%08X" for the IPv6 files.
void net_search_key(char* dst, std::size_t cap, unsigned port, std::uint32_t addr, bool ipv6_file);

// Reads the remote port and the inode of one table line (len bytes, not
// necessarily terminated), field for field like the pattern
// "%*u: %*lX:%*x %*lX:%x %*hx %*X:%*X %*x:%*X %*x %*u %*u %u", in the
// IPv6 files with both addresses IPv4-mapped. False when the line does
// not have that form (a native IPv6 line, for one).
bool parse_net_line(const char* line, std::size_t len, bool ipv6_file, std::uint32_t* remote_port,
                    std::uint32_t* inode);

}  // namespace dorvat
