// The client-port table and its harvest from answers.
#include "velmira/dispatch/client_ports.h"

#include <cstdint>
#include <cstring>
#include "base/mutex.h"

#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "base/int_text.h"

namespace velmira::dispatch {
namespace {

Mutex client_port_lock;
ClientPortEntry yol_client_port[kClientPortEntries] GUARDED_BY(client_port_lock);
int jcp_index GUARDED_BY(client_port_lock) = 0;
// When each entry was last reported, as a count of reports: the smallest
// is the entry reported longest ago.
std::uint64_t reported_at[kClientPortEntries] GUARDED_BY(client_port_lock);
std::uint64_t reports GUARDED_BY(client_port_lock) = 0;

// The entry a new port takes: the next unused one, or in a full table the
// one reported longest ago.
int free_or_oldest() REQUIRES(client_port_lock) {
  if (jcp_index < kClientPortEntries) return jcp_index++;
  int oldest = 0;
  for (int i = 1; i < kClientPortEntries; ++i)
    if (reported_at[i] < reported_at[oldest]) oldest = i;
  return oldest;
}

// Caller holds client_port_lock.
void record_port(int clport, const char* hostName, const char* agentId, int id) REQUIRES(client_port_lock) {
  for (int i = 0; i < jcp_index; ++i) {
    ClientPortEntry& e = yol_client_port[i];
    if (e.clport == clport && std::strcmp(e.hostName, hostName) == 0) {
      copy_text(e.agentId, agentId);
      e.id = id;
      copy_text(e.hostName, hostName);
      reported_at[i] = ++reports;
      return;
    }
  }
  int slot = free_or_oldest();
  reported_at[slot] = ++reports;
  ClientPortEntry& e = yol_client_port[slot];
  e.clport = clport;
  copy_text(e.agentId, agentId);
  e.id = id;
  copy_text(e.hostName, hostName);
}

}  // namespace

void harvest_client_ports(const char* answer, const char* hostName, const char* agentId, int id) {
  const char* rec = std::strchr(answer, kFS);
  if (rec == nullptr || std::strchr(rec, kESC) != nullptr) return;
  MutexLock hold(client_port_lock);
  while (rec != nullptr) {
    // The two GS before the port belong to this record, not to the next.
    const char* next = std::strchr(rec + 1, kFS);
    const char* g1 = std::strchr(rec + 1, kGS);
    const char* g2 = g1 != nullptr ? std::strchr(g1 + 1, kGS) : nullptr;
    if (g2 == nullptr || (next != nullptr && g2 > next)) return;
    const char* digits = g2 + 1;
    const std::size_t n = std::strspn(digits, "0123456789");
    record_port(int_from_text(std::string_view(digits, n)), hostName, agentId, id);
    rec = std::strchr(digits + n, kFS);
  }
}

bool find_client_port(int clport, ClientPortEntry* out) {
  MutexLock hold(client_port_lock);
  for (int i = 0; i < jcp_index; ++i) {
    if (yol_client_port[i].clport == clport) {
      *out = yol_client_port[i];
      return true;
    }
  }
  return false;
}

int client_port_count() {
  MutexLock hold(client_port_lock);
  return jcp_index;
}

void clear_client_ports() {
  MutexLock hold(client_port_lock);
  jcp_index = 0;
  reports = 0;
}

}  // namespace velmira::dispatch
