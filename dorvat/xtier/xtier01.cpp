// Port-to-process resolution from the kernel tables.
#include "dorvat/xtier/xtier01.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dorvat/log.h"
#include "dorvat/xtier/host_addr.h"
#include "dorvat/xtier/my_grep.h"
#include "dorvat/xtier/net_data.h"
#include "dorvat/xtier/proc_net.h"
#include "dorvat/xtier/tcp_diag.h"
#include "dorvat/xtier/walk_crew.h"
#include "base/bounded_text.h"
#include "base/xtier01_format.h"

namespace dorvat {

namespace {

constexpr const char* kRequestName = velmira::kXtierRequestName;
constexpr char kOutOfMemory[] = "ERROR:DB Agent Out of Memory\n";

void append(char* out, std::size_t cap, const char* text) {
  std::size_t len = strnlen(out, cap);
  if (len + 1 < cap) velmira::copy_text(out + len, cap - len, text);
}

void out_of_memory(char* out, std::size_t cap) {
  velmira::copy_text(out, cap, kOutOfMemory);
  dv_msg("Yol DB Agent: ERROR:DB Agent Out of Memory\n");
}

// The entries of one text table for connections from addr to port.
// False when the table could not grow (the answer is then set).
bool scan_text(int i, unsigned port, std::uint32_t addr, char* out, std::size_t cap) {
  const bool v6 = proc_net_is_ipv6(i);
  char key[64];
  net_search_key(key, sizeof key, port, addr, v6);
  if (proc_net_fd[i] < 0) return true;
  char* lines = MY_GREP(proc_net_fd[i], key, 0);
  if (lines == nullptr) {
    dv_log(4, "No data found in file %d, continuing...\n", i);
    return true;
  }
  for (char* line = lines; *line != '\0';) {
    char* end = std::strchr(line, '\n');
    std::size_t len = end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
    if (!net_data_make_room()) {
      out_of_memory(out, cap);
      free_grep_result(lines);
      return false;
    }
    std::uint32_t rport = 0;
    std::uint32_t inode = 0;
    if (parse_net_line(line, len, v6, &rport, &inode)) net_data_push(inode, rport);
    line += len + (end != nullptr ? 1 : 0);
  }
  free_grep_result(lines);
  return true;
}

// The passes over the six tables, one per address of addrs[0..n), in
// order. The TCP tables, when read through sock_diag, are dumped once
// for all the passes; when a dump fails its tables are read from their
// text for each pass. False when the table could not grow (the answer is
// then set).
bool scan_tables(unsigned port, const std::uint32_t* addrs, std::size_t n, char* out, std::size_t cap) {
  bool dumped[kProcNetFiles] = {};
  DiagFound found{};
  if (tcp_table_source() == TcpTableSource::kSockDiag) {
    const unsigned dumps[2] = {tcp_diag_dumps_both() ? kTcpBoth : kTcp4, kTcp6};
    for (std::size_t d = 0; d < (tcp_diag_dumps_both() ? 1u : 2u); ++d) {
      const unsigned tables = dumps[d];
      const std::size_t before = totalnet;
      DiagFound got{};
      DiagResult r = tcp_diag_collect(tables, port, addrs, n, got);
      if (r == DiagResult::kOutOfMemory) {
        out_of_memory(out, cap);
        return false;
      }
      if (r != DiagResult::kDone) {
        totalnet = before;
        dv_log_perror(3, "YOL DB Agent: sock_diag dump failed, TCP tables read from /proc/net");
        continue;
      }
      for (int t = 0; t < 2; ++t) {
        if ((tables & (1u << t)) == 0) continue;
        dumped[t == 0 ? 0 : 3] = true;
        for (std::size_t a = 0; a < n; ++a) found[t][a] = got[t][a];
      }
    }
  }
  for (std::size_t pass = 0; pass < n; ++pass) {
    for (int i = 0; i < kProcNetFiles; ++i) {
      if (dumped[i]) {
        if (found[i == 0 ? 0 : 1][pass] == 0) dv_log(4, "No data found in file %d, continuing...\n", i);
        continue;
      }
      if (!scan_text(i, port, addrs[pass], out, cap)) return false;
    }
  }
  return true;
}

}  // namespace

bool loopback_pass_due(const char* client_host, const char* primary_address) {
  return primary_address[0] != '\0' && std::strcmp(primary_address, client_host) == 0 &&
         std::strcmp(client_host, "127.0.0.1") != 0;
}

void a_xtierfn01(const char* params, char* out, std::size_t cap) {
  out[0] = '\0';
  XtierParams request;
  switch (parse_xtier_params(params, &request)) {
    case XtierParamsFault::kNone:
      break;
    case XtierParamsFault::kParams:
      velmira::format_text(out, cap, "ERROR Invalid parameters %s for %s", params, kRequestName);
      return;
    case XtierParamsFault::kWord:
      velmira::format_text(out, cap, "ERROR Invalid parameters %s for %s", request.text, kRequestName);
      return;
  }
  run_xtier01(request, out, cap);
}

void run_xtier01(const XtierParams& request, char* out, std::size_t cap) {
  out[0] = '\0';
  const char* client_host = request.client_host();
  in_addr client{};
  if (!HostNametoClAddr(client_host, &client)) {
    velmira::format_text(out, cap, "ERROR: DB Agent Invalid Client Host %s\n", client_host);
    dv_msg("Yol DB Agent: DB Agent Invalid Client Host [%s]\n", client_host);
    errno = EINVAL;
    dv_perror("Yol DB Agent: DB Agent Error Resolving IP Addr");
    return;
  }

  const bool loopback_pass = loopback_pass_due(client_host, host_primary_address());

  totalnet = 0;
  if (!net_data_ensure()) {
    out_of_memory(out, cap);
    dv_perror("Yol DB Agent : Out of Memory");
    return;
  }
  const char* items[kMaxWalkItems];
  const std::size_t count = request.count;
  for (std::size_t i = 0; i < count; ++i) items[i] = request.item(i);
  // The walk of the processes' descriptors runs while the tables are read.
  walk_crew_begin(items, count);
  const std::uint32_t addrs[kDiagMaxAddrs] = {client.s_addr, htonl(INADDR_LOOPBACK)};
  if (!scan_tables(static_cast<unsigned>(request.port), addrs, loopback_pass ? 2 : 1, out, cap)) {
    walk_crew_abandon();
    return;
  }
  sort_by_inode(NetData, totalnet);
  std::uint32_t ports[kMaxWalkItems];
  walk_crew_finish(NetData, totalnet, ports);

  out[0] = '\0';
  for (std::size_t i = 0; i < count; ++i) {
    if (ports[i] == 0) continue;
    char pair[64];
    velmira::format_text(pair, sizeof pair, "%s,%d,", items[i], static_cast<int>(ports[i]));
    append(out, cap, pair);
  }
  append(out, cap, "|");
}

}  // namespace dorvat
