// The console session loop.
#include "dorvat/session.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dorvat/agent_settings.h"
#include "dorvat/fault_handler.h"
#include "dorvat/link.h"
#include "dorvat/log.h"
#include "dorvat/receive.h"
#include "dorvat/registration.h"
#include "dorvat/worker.h"
#include "dorvat/xtier/host_addr.h"
#include "dorvat/xtier/proc_net.h"
#include "securechannel/wallet.h"
#include "securechannel/yolqv.h"
#include "base/bounded_text.h"

namespace dorvat {

namespace {

// Keeps one console link going until the retry wait is 0: it connects, registers, passes requests
// to the worker one at a time and, when the link drops, closes it, waits and starts again.
// noconnection steers the loop: 1 asks for a connect, 0 keeps requests coming, and a failed
// connect, registration or receive sets it to 1. console_link holds the socket from its creation,
// so a failed connect is cleaned up by the same close_link as a lost link. The address and the
// pipes must be ready before the loop, since connecting and the worker depend on them.
sockaddr_in cons_addr{};
// The console host as given: the name its certificate must carry.
char cons_host_name[256];
// Both the loop condition and the seconds to wait before the next connect; 0 ends the session.
int tryagain = 0;
constexpr int kLinkTimeoutSeconds = 5;

// The TLS session ends first, so that its close_notify still goes out
// on the socket; then the socket is shut down and closed.
void close_link() {
  if (gIsSecure == 1 && console_link.ssl != nullptr) {
    dv_msg("YOL QV : destroying QV Context\n");
    securechannel::Yolqvcleanup(&console_link);
  }
  securechannel::conn_close(console_link);
}

}  // namespace

int yol_connect_to_console() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    dv_perror("YOL Agent ERROR: Can't bind to port %d", 0);
    noconnection.store(1);
    return 0;
  }
  console_link = securechannel::plain_connection(fd);
  console_link.secure = gIsSecure == 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the kernel choose a free port, which getsockname then reports for the log.
  local.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    dv_perror("YOL Agent ERROR: Can't bind to port %d", 0);
    noconnection.store(1);
    return 0;
  }
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
    dv_msg("YOL Agent: Port is %d\n", ntohs(local.sin_port));
  else
    dv_msg("YOL Agent: error obtaining the port\n");

  timeval tv{kLinkTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&cons_addr), sizeof cons_addr);
  } while (rc != 0 && (errno == ETIMEDOUT || errno == EINTR));
  if (rc != 0) {
    char dotted[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &cons_addr.sin_addr, dotted, sizeof dotted);
    dv_perror("YOL Agent ERROR: Can't connect to Console %s:%d", dotted, ntohs(cons_addr.sin_port));
    noconnection.store(1);
    return 0;
  }
  if (gIsSecure == 1) {
    dv_msg("Yol Communication : Setting up context\n");
    // A failed handshake is reported there; the link then moves no byte,
    // so the registration fails and the link is rebuilt after the wait.
    securechannel::YolQvCreateNewContext(&console_link, cons_host_name);
  }
  return 1;
}

namespace {

// The agent's identity and settings, the wallet, the kernel tables, the
// console's address, the pipes and the fault actions. False when the
// session cannot start (reported).
bool set_up(const SessionOptions& o) {
  ch_pid.store(0);
  set_agent_identity(AgentIdentity{o.vendor, o.vendor_version, o.jvm_id, o.os_name});
  yolloglevel.store(o.log_level);

  gIsSecure = o.secure == 1 ? 1 : 0;
  velmira::copy_text(cons_host_name, o.cons_host);
  if (gIsSecure == 1) {
    // A wallet that cannot be opened ends the process in there.
    securechannel::YolInitializeAllQvStuff(o.wallet_location, o.wallet_password, securechannel::kQvClient);
  }
  // Nothing needs the password once the wallet is open or refused.
  securechannel::clear_secret(o.wallet_password, o.wallet_password_cap);

  open_proc_net_files();

  yolretry.store(o.retry);
  request_timeout = o.timeout;
  tryagain = 1;
  dv_log(5, "yolagent_yolagent_initvar: Parent's PID is %d\n", ::getpid());

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int gai = ::getaddrinfo(o.cons_host, nullptr, &hints, &res);
  if (gai == EAI_SYSTEM) {
    dv_perror("YOL Agent ERROR: Can't resolve IP Addr for console %s, try using IP Addr", o.cons_host);
    return false;
  }
  if (gai != 0 || res == nullptr) {
    // The resolver's own reason: errno means nothing after it.
    dv_msg("YOL Agent ERROR: Can't resolve IP Addr for console %s, try using IP Addr: %s\n", o.cons_host,
           gai != 0 ? ::gai_strerror(gai) : "no address");
    if (res != nullptr) ::freeaddrinfo(res);
    return false;
  }
  cons_addr = *reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  cons_addr.sin_port = htons(static_cast<std::uint16_t>(o.cons_port));
  ::freeaddrinfo(res);
  char dotted[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &cons_addr.sin_addr, dotted, sizeof dotted);
  dv_msg("YOL Agent: Console Host Addr is %s\n", dotted);

  if (!yol_create_pipes()) return false;

  noconnection.store(1);
  prepare_fault_actions();
  return true;
}

// Connects and registers, serves requests while the link holds, and
// reconnects after the retry wait until that wait is 0.
void run_loop(int keepalive_timeout) {
  while (tryagain != 0) {
    if (noconnection.load() == 1 && yol_connect_to_console() == 1) {
      refresh_host_primary_address();
      yol_update_agent_buf(buf, sizeof buf - kTerminatorLen);
      noconnection.store(jatsend(buf, sizeof buf) == 0 ? 0 : 1);
      if (noconnection.load() == 0 && !worker_exists()) yol_create_child_thread(nullptr);
    }
    while (noconnection.load() == 0) {
      if (yol_get_command(keepalive_timeout) != 1) continue;
      if (noconnection.load() == 1) {
        dv_log(5, "YOL Agent: NoConnection, Need to cleanup and reconnect\n");
        break;
      }
      hand_over_request();
    }
    close_link();
    tryagain = yolretry.load();
    if (keepalive_timeout >= 0) yol_safe_sleep(tryagain);
  }
}

}  // namespace

int DB_Agent_Connect(const SessionOptions& options) {
  if (!set_up(options)) return 1;
  run_loop(options.keepalive_timeout);
  yol_terminate_child_thread();
  return 0;
}

}  // namespace dorvat
