// The answer assembly of one exchange: get_info sends a request to an
// agent whose connection delivers the fuzz input, in the pieces that
// "\xfe\xfe" marks, and then ends. The first input byte picks the answer
// room, so that cutting and dropping an over-long answer is reached with
// small inputs.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "tests/fuzz/fuzz_util.h"
#include "velmira/channel/agent_access.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"

using namespace velmira;

namespace {

registry::JvmInfo* g_rec = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registry::registry_init();
  channel::build_canned_answers();
  yolloglevel.store(0);
  // The input is all there before the exchange reads it, and its end
  // ends the connection: no read waits for long.
  settings::yoltimeout.store(1);
  settings::yollooptimeout.store(1);
  velmira::MutexLock hold(registry::registry_lock);
  g_rec = registry::take_free_record(registry::lists_of_kind(0));
  g_rec->id = static_cast<int>(g_rec - registry::table_of_kind(0));
  copy_text(g_rec->hostName, "fuzzhost");
  copy_text(g_rec->osName, "Linux");
  copy_text(g_rec->vendor, "Fuzzvendor");
  copy_text(g_rec->version, "1.0");
  copy_text(g_rec->agentId, "7001");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = 48 + static_cast<std::size_t>(data[0]) * 16;
  int sv[2];
  if (!fuzz::packet_pair(sv)) return 0;
  fuzz::send_chunks(sv[1], data + 1, size - 1);
  ::shutdown(sv[1], SHUT_WR);  // the agent has said all; it still takes the request
  char request[64] = "4|NoProcessing|0|yoltimeout";
  std::unique_ptr<char[]> answer(new char[capacity]);
  channel::AgentAccess agent(g_rec, request);
  {
    velmira::MutexLock hold(registry::registry_lock);
    g_rec->status = 'A';
    g_rec->sock = sv[0];
    g_rec->tlsContext = nullptr;
    gettimeofday(&g_rec->lastPing, nullptr);
  }
  registry::active_num_jvm.store(1);

  int rc = channel::get_info(g_rec, request, answer.get(), 0, capacity);
  if (rc != 0 && rc != 1) __builtin_trap();
  if (strnlen(answer.get(), capacity) >= capacity) __builtin_trap();  // unterminated answer
  if (rc == 1 && (g_rec->sock != 0 || g_rec->status != 'D')) __builtin_trap();

  // Closed as the console closes it, so that the receive time-out armed on
  // the descriptor is not taken for the next input's, which may reuse it.
  if (g_rec->sock != 0) channel::close_record_connection(g_rec, 0);
  ::close(sv[1]);
  return 0;
}
