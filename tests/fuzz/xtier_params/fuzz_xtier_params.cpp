// The "xtier01" parameter text as the agent gets it: port, client host
// and process list, checked and split, with the kernel tables closed so
// that only the listed processes' descriptor walks touch the system.
#include <cstdint>
#include <cstring>
#include <string>

#include "dorvat/log.h"
#include "dorvat/xtier/host_addr.h"
#include "dorvat/xtier/proc_net.h"
#include "dorvat/xtier/tcp_diag.h"
#include "dorvat/xtier/xtier01.h"
#include "tests/fuzz/fuzz_util.h"

using namespace dorvat;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int& fd : proc_net_fd) fd = -1;
  set_tcp_table_source(TcpTableSource::kProcNet);
  set_host_primary_address("127.0.0.2");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yolloglevel.store(0);
  std::string params = velmira::fuzz::as_text(data, size);
  static char out[4096];
  std::memset(out, 'x', sizeof out);
  // A small answer room as well as a large one: the answer is cut, never spilled.
  const std::size_t cap = size > 0 && (data[0] & 1) ? 16 : sizeof out;
  a_xtierfn01(params.c_str(), out, cap);
  if (strnlen(out, cap) >= cap) __builtin_trap();
  if (cap < sizeof out && out[cap] != 'x') __builtin_trap();
  (void)loopback_pass_due(params.c_str(), host_primary_address());
  return 0;
}
