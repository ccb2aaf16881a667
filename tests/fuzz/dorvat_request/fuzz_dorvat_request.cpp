// dorvat's side of a console request: the bytes arrive on the console
// link (a socket whose peer has sent the fuzz input, in the pieces that
// "\xfe\xfe" marks, and stopped), are
// assembled into one request with its PINGs taken out, and the request
// is dispatched as the worker does it. The kernel tables are left
// closed, so "xtier01" exercises its parameter checks and process list.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dorvat/agent_settings.h"
#include "dorvat/link.h"
#include "dorvat/log.h"
#include "dorvat/process_data.h"
#include "dorvat/receive.h"
#include "dorvat/worker.h"
#include "dorvat/xtier/proc_net.h"
#include "dorvat/xtier/tcp_diag.h"
#include "tests/fuzz/fuzz_util.h"

using namespace dorvat;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int& fd : proc_net_fd) fd = -1;
  set_tcp_table_source(TcpTableSource::kProcNet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yolloglevel.store(0);
  yolretry.store(10);
  int sv[2];
  if (!velmira::fuzz::packet_pair(sv)) return 0;
  velmira::fuzz::send_chunks(sv[1], data, size);
  ::shutdown(sv[1], SHUT_WR);  // the console still takes PING answers and the answer
  console_link = securechannel::plain_connection(sv[0]);
  noconnection.store(0);

  // Every complete request is executed, as the main loop does until the
  // link is lost.
  for (int requests = 0; requests < 64; ++requests) {
    if (yol_get_command(0) != 1) break;
    if (total_bytes > kMaxRequest || std::strlen(buf) > total_bytes) __builtin_trap();
    request_pending.store(1);
    process_data();
    if (strnlen(pagebuf, kPageBufSize) >= kPageBufSize) __builtin_trap();
    // What the console receives: nothing (CZPRequest) or one answer
    // that ends with the terminator and holds no other, which would end
    // it early and start the next one with its rest.
    std::string answer;
    static char chunk[kPageBufSize];
    for (ssize_t n; (n = ::recv(sv[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) answer.append(chunk, n);
    // The PINGs of the request were answered first.
    static const std::string kPingAnswer(kPingReply, sizeof kPingReply);
    while (answer.compare(0, kPingAnswer.size(), kPingAnswer) == 0) answer.erase(0, kPingAnswer.size());
    if (!answer.empty() && answer.find(kTerminator) != answer.size() - kTerminatorLen) __builtin_trap();
  }
  console_link = securechannel::Connection{};
  ::close(sv[0]);
  ::close(sv[1]);
  return 0;
}
