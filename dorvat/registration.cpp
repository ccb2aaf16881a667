// The registration message and its interface address list.
#include "dorvat/registration.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "dorvat/log.h"
#include "base/bounded_text.h"
#include "base/owned_fd.h"
#include "base/registration_format.h"
#include "base/wire_format.h"

namespace dorvat {

namespace {

// The DB agent has no heap to report, and no CPU count, properties, pool
// or input arguments; its optimisation level is 2.
constexpr char kHeapSizeField[] = "0";
// The fixed values are text rather than numbers because yol_update_agent_buf passes each field as
// a C string.
constexpr char kCpuCount[] = "0";
constexpr char kNoValue[] = "NA";
constexpr char kOptimizationLevel[] = "2";

// Filled by set_agent_identity and read by yol_update_agent_buf; until they are set they hold
// empty strings. Since this is the module's own copy, reconnects can rebuild the message from it.
char g_vendor[16];
char g_vendor_version[128];
char g_agent_id[128];
char g_os_name[128];

// Appends text to the NUL-terminated text in out.
void append(char* out, std::size_t cap, const char* text) {
  std::size_t len = strnlen(out, cap);
  // Needs room for at least one character and the NUL: with cap 8 and 7 characters present, 7 + 1
  // >= 8 leaves out unchanged. Text with no NUL within cap gives len == cap and also stops here.
  if (len + 1 >= cap) return;
  velmira::copy_text(out + len, cap - len, text);
}

}  // namespace

void set_agent_identity(const AgentIdentity& id) {
  velmira::copy_text(g_vendor, id.vendor);
  velmira::copy_text(g_vendor_version, id.vendor_version);
  velmira::copy_text(g_agent_id, id.agent_id);
  velmira::copy_text(g_os_name, id.os_name);
}

void yol_update_agent_buf(char* out, std::size_t cap) {
  const char* user = std::getenv("LOGNAME");
  if (user == nullptr) user = "N-A";
  char level[16];
  velmira::format_text(level, sizeof level, "%d", yolloglevel.load());
  // The address list as addvips appends it, without its leading bar.
  std::vector<char> list(cap + 1, '\0');
  // append looks for a NUL first, hence the zero fill. The extra byte makes up for the bar dropped
  // below: at most cap characters minus the bar leaves cap - 1, as much as out can hold.
  addvips(list.data(), list.size());
  const char* addresses = list[0] == velmira::kBar ? list.data() + 1 : list.data();
  velmira::FirstMessageWriter m(out, cap, cap - 1, false);
  m.registration_head(velmira::kAgentActive, true);
  // Fields are positional. The assertion below catches a missing or extra entry, but not two
  // entries swapped.
  const char* const fields[] = {g_vendor,       g_vendor_version,   g_agent_id, g_os_name, user,      level,
                                kHeapSizeField, kCpuCount,          kNoValue,   kNoValue,  addresses, "",
                                kNoValue,       kOptimizationLevel, kNoValue};
  static_assert(std::size(fields) == velmira::kRegistrationFields);
  for (const char* field : fields) m.field(field);
  m.finish();
}

void addvips(char* out, std::size_t cap) {
  // Written before anything can fail, so each early return leaves just the bar.
  append(out, cap, "|");
  // The socket only gives the interface ioctls a descriptor; no data is sent on it.
  velmira::OwnedSocket s(::socket(AF_INET, SOCK_DGRAM, 0));
  if (!s.valid()) {
    dv_msg("Cannot open socket to get IP information");
    return;
  }
  std::vector<ifreq> records;
  ifconf conf{};
  for (std::size_t n = 16;; ++n) {
    try {
      records.assign(n, ifreq{});
    } catch (...) {
      dv_msg("Unable to allocate IP Config Structures");
      return;
    }
    conf.ifc_len = static_cast<int>(n * sizeof(ifreq));
    // Set again each round because assign may move the records, and the ioctl overwrites ifc_len
    // with the length it used.
    conf.ifc_req = records.data();
    if (::ioctl(s.get(), SIOCGIFCONF, &conf) < 0) {
      dv_msg("Error reading IP Config Structures");
      return;
    }
    // A completely filled buffer may mean a truncated list, so only spare room ends the loop: 16
    // interfaces fill the first try, and the second, with 17 records, stops.
    if (static_cast<std::size_t>(conf.ifc_len) < n * sizeof(ifreq)) break;
  }
  std::size_t count = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
  for (std::size_t i = 0; i < count; ++i) {
    // Works on a copy because ifr_flags shares a union with ifr_addr; querying into records[i]
    // would overwrite the address read below.
    ifreq flags = records[i];
    if (::ioctl(s.get(), SIOCGIFFLAGS, &flags) < 0) continue;
    if ((flags.ifr_flags & IFF_UP) == 0 || (flags.ifr_flags & IFF_LOOPBACK) != 0) continue;
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(&records[i].ifr_addr);
    char addr[INET_ADDRSTRLEN] = "";
    if (::inet_ntop(AF_INET, &sin->sin_addr, addr, sizeof addr) == nullptr) continue;
    char name[NI_MAXHOST] = "";
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_addr = sin->sin_addr;
    // NI_NAMEREQD makes an unresolvable address fail instead of returning its numeric form, so the
    // name stays empty and the entry reads "address,,".
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&probe), sizeof probe, name, sizeof name, nullptr, 0,
                      NI_NAMEREQD) != 0)
      name[0] = '\0';
    append(out, cap, addr);
    append(out, cap, ",");
    append(out, cap, name);
    append(out, cap, ",");
  }
}

}  // namespace dorvat
