// The agent listener's start-up, accept loop and shutdown.
#include "velmira/link/listener.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "base/mutex.h"

#include "securechannel/secret.h"
#include "securechannel/yolqv.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/protocol.h"
#include "velmira/channel/registration_pushes.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/platform.h"
#include "velmira/link/admission.h"
#include "velmira/link/heap_notice.h"
#include "velmira/link/incoming.h"
#include "velmira/link/registration.h"
#include "velmira/link/registration_parse.h"
#include "velmira/link/rules_push.h"
#include "velmira/link/push_workers.h"
#include "velmira/link/shutdown.h"
#include "velmira/link/wallet_settings.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"
#include "velmira/settings/statcode.h"

namespace velmira::link {

std::atomic<int> destroyYolConsole{0};

namespace {

constexpr int kWaitSliceMs = 10000;    // the stop flag is read at least this often
constexpr int kServerRole = 1;

// Wakes the listener's wait when a stop is requested. Created once per
// process and kept.
platform::Waker& wake() {
  static platform::Waker* w = [] {
    platform::net_startup();
    return new platform::Waker;
  }();
  return *w;
}

int wake_fd() { return wake().fd(); }

void drain_wake() { wake().drain(); }

// Fills statcode with a start-up failure and writes it in the system-error
// form for err, the errno value of the failed call.
void fail_startup(const char* message, int err) {
  settings::set_statcode(message);
  cons_error(err, "%s", message);
}

void store_wallet(const ListenerArgs& a) {
  const char* loc = a.walletLocation;
  if (loc == nullptr) {
    cons_msg("walletloc empty. setting it to /tmp\n");
    loc = "file:/tmp";
  }
  copy_text(cons_wallet_loc, loc);
  if (a.walletPassword == nullptr) {
    cons_msg("walletpassword empty. setting it to default\n");
    default_wallet_password(cons_wallet_password, sizeof cons_wallet_password);
  } else {
    copy_text(cons_wallet_password, a.walletPassword);
  }
}

// OpenSSL does not read ZARNEK_HOME, so the environment is left alone:
// setenv is unsafe while other threads of the host JVM read it. A failed
// set-up leaves the TLS layer without a context: every handshake then fails
// and no connection is served in the clear.
void setup_tls(int secure) {
  if (secure) {
    char groups[kTlsGroupsCap];
    tls_groups(groups, sizeof groups);
    int rc =
        securechannel::YolInitializeAllQvStuff(cons_wallet_loc, cons_wallet_password, kServerRole, groups);
    if (rc != 0) cons_msg("YOL Console: TLS set-up failed (%d): every agent connection is refused\n", rc);
  }
  // The wallet is open (or never will be): no copy of its password is kept.
  securechannel::clear_secret(cons_wallet_password, sizeof cons_wallet_password);
}

// Waits in slices for admitted connections, reading the stop flag after
// each and sending the "CZPRequest"s that fall due. retry_ms (-1: none):
// when a connection that waits for its turn becomes due. True when a
// connection may be due.
bool wait_for_admitted(int ready_fd, CzpQueue& czp, int retry_ms) {
  for (;;) {
    pollfd p[2]{};
    p[0].fd = ready_fd;
    p[0].events = POLLIN;
    p[1].fd = wake_fd();
    p[1].events = POLLIN;
    const int slice = retry_ms >= 0 ? std::min(retry_ms, kWaitSliceMs) : kWaitSliceMs;
    int r = platform::sock_poll(p, 2, czp.wait_ms(slice));
    if (r < 0 && errno == EINTR) continue;
    if (destroyYolConsole.load()) return false;
    czp.send_due();
    if (r > 0 && (p[0].revents & POLLIN)) return true;
    if (r == 0 && retry_ms >= 0) return true;
    if (r > 0 && (p[1].revents & POLLIN)) drain_wake();
  }
}

void serve_connection(int port, Admitted& a, CzpQueue& czp, PushWorkers& workers) {
  Incoming& c = a.c;
  if (!name_peer(c.conn.fd, &c.peer)) copy_text(c.peer.host, c.peer.dotted);
  if (a.read == FirstMessage::kFailed) {
    cons_error(a.read_errno, "Console Err code: %d Receiving data on port %d from %s:%d, FD %d", a.read_errno, port,
                c.peer.dotted, c.peer.port, c.conn.fd);
    release_incoming(c);
    return;
  }
  if (a.read == FirstMessage::kRefused) {
    cons_msg("YOL Console: Invalid connection from %s:%d\n", c.peer.dotted, c.peer.port);
    release_incoming(c);
    return;
  }
  char* text = a.message.data();
  std::size_t len = a.message.size();
  if (len > 0 && std::strncmp(text, kHeapNoticePrefix, sizeof kHeapNoticePrefix - 1) == 0) {
    handle_heap_notice(c, text, len, &czp);
    release_incoming(c);
    return;
  }
  if (len > 0 && handle_registration(c, text, len, &workers)) return;  // the record owns it now
  if (len == 0) cons_msg("YOL Console: Invalid connection from %s:%d\n", c.peer.dotted, c.peer.port);
  release_incoming(c);
}

// Accepting, handshakes and first messages run on the admission thread;
// this thread serves each complete first message (registration calls Java).
void accept_loop(int lfd, int port, PushWorkers& workers) {
  if (!platform::listen_on(lfd, kListenBacklog) || destroyYolConsole.load()) return;
  Admission admission(lfd, port, settings::yoladmissionthreads.load());
  if (!admission.start()) {
    cons_perror("YOL Console: Err accepting conn on port %d", port);
    return;
  }
  // Owed "CZPRequest"s still queued at a stop are dropped with the
  // connections they were meant for.
  CzpQueue czp;
  int retry_ms = -1;
  while (wait_for_admitted(admission.ready_fd(), czp, retry_ms)) {
    Admitted a;
    while (!destroyYolConsole.load() && admission.take(&a, &retry_ms)) {
      serve_connection(port, a, czp, workers);
      czp.send_due();
    }
  }
  admission.stop();
}

void shut_down(int lfd, const ListenerArgs& a, PushWorkers& workers) {
  cons_msg("YOL Console: Shutdown signal received, shutting down.\n");
  platform::sock_shutdown(lfd);
  platform::sock_close(lfd);
  cons_msg("YOL Console: Closing all open connections.\n");
  // The workers take no more records; an exchange one of them is in is
  // woken by the closing of its connection.
  workers.request_stop();
  channel::set_console_stopping(true);
  close_all_agent_connections();
  workers.stop();
  if (a.detach_host) a.detach_host();
  if (channel::cons_secure.load()) cons_msg("YOL QV : Shutdown signal received, destroying QV Context\n");
}

}  // namespace

void request_listener_stop() {
  destroyYolConsole.store(1);
  wake().signal();
}

void run_listener(const ListenerArgs& a) {
  channel::cons_secure.store(a.secure);
  store_wallet(a);
  setup_tls(a.secure);
  channel::clear_fd_table();
  if (a.attach_host) a.attach_host();
  if (a.open_message_channel) {
    a.open_message_channel();
  } else {
    JavaWriteConsErr = nullptr;
  }

  cons_msg("Vendor Version is %s\n", a.vendorVersion != nullptr ? a.vendorVersion : "");

  settings::init_settings(a.consoleLogLevel, a.timeout, a.loopTimeout);
  destroyYolConsole.store(0);
  drain_wake();
  settings::set_statcode("Initializing");

  if (!platform::net_startup()) {
    fail_startup("YOL Console: Err initializing Windows Sockets", errno);
    if (a.detach_host) a.detach_host();
    return;
  }
  int lfd = platform::open_socket(true);
  if (lfd < 0 || !platform::set_reuse_address(lfd)) {
    fail_startup("YOL Console: Err initializing socket parameters", errno);
    if (lfd >= 0) platform::sock_close(lfd);
    if (a.detach_host) a.detach_host();
    return;
  }

  channel::build_canned_answers();
  registry::registry_init();
  if (a.reset_caches) a.reset_caches();
  reset_rules_lookup();

  struct sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(a.port));
  if (!platform::bind_address(lfd, addr)) {
    char message[settings::kStatcodeCap];
    int err = errno;
    format_text(message, sizeof message, "YOL Console: Err Binding to port %d", a.port);
    fail_startup(message, err);
    platform::sock_close(lfd);
    if (a.detach_host) a.detach_host();
    return;
  }
  // Running before "Ready", as the accept loop is soon after it.
  channel::set_console_stopping(false);
  PushWorkers workers(a.attach_worker, a.detach_worker);
  workers.start();
  cons_msg("YOL Console: listening on port %d\n", a.port);
  cons_msg("YOL Console: %s\n", "Build number 4620");
  settings::set_statcode("Ready");

  accept_loop(lfd, a.port, workers);
  shut_down(lfd, a, workers);
}

}  // namespace velmira::link
