// The six kernel socket tables read by cross-tier requests, opened once at
// set-up and re-read from their start on every request.
//
// Opened by the main thread before the worker starts; read by the worker.
#pragma once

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

}  // namespace dorvat
