// The agent link over TLS against plain TCP, in the same run:
//   bench_tls link DIR    exchange round trip (goal at most 1.5 times plain),
//                         a 10,000,000-byte answer (goal at least 500 MB/s),
//                         256 agents registering at once over TLS (goal at
//                         most 1.3 times a bare accept loop on as many
//                         threads with the same certificates and groups)
//                         and over plain TCP (goal at most 0.08 s)
//   bench_tls storm DIR   the two storm rows alone
//   bench_tls serve DIR   a handshake-only TLS server for openssl s_time;
//                         prints its port, runs until its input closes
// DIR is a folder made by tools/make-wallets; the wallet password comes
// from the environment variable BENCH_WALLET_PASSWORD.
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_row.h"
#include "bench/link/bench_util.h"
#include "bench/tls/bare_server.h"
#include "securechannel/yolqv.h"
#include "tests/unit/support/quiet_host.h"
#include "tools/agentsim/agent_sim.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "velmira/link/listener.h"
#include "velmira/settings/settings.h"
#include "velmira/settings/statcode.h"

namespace {

// main picks one of two modes, and both load the console wallet with the password from the
// environment. link keeps one plain and one TLS agent connected and sends both the same get_info
// exchanges, first with small answers and then with large ones. Once those agents have stopped, it
// runs the registration storm twice, each time with a listener of its own. serve loops over single
// handshakes until its input has an event.
constexpr int kAgents = 256;
constexpr std::size_t kBigAnswer = 10000000;

// Ends the process with status 2 when the variable is missing, so callers can use the result
// without a check.
std::string password() {
  const char* p = std::getenv("BENCH_WALLET_PASSWORD");
  if (p == nullptr) {
    std::fprintf(stderr, "bench_tls: BENCH_WALLET_PASSWORD is not set\n");
    std::exit(2);
  }
  return p;
}

// An agent connected to lfd and its record, over TLS when tls is set.
velmira::registry::JvmInfo* linked_agent(int lfd, agentsim::Agent* agent,
                               const std::shared_ptr<agentsim::TlsClient>& tls) {
  agent->set_tls(tls);
  std::thread client([&] {
    if (!agent->connect_and_register()) std::abort();
  });
  int fd = ::accept(lfd, nullptr, nullptr);
  securechannel::Connection c = velmira::channel::console_connection(fd, nullptr);
  if (tls && securechannel::YolQvCreateNewContext(&c, nullptr) != 0) std::abort();
  std::string text;
  char buf[4096];
  while (text.size() < velmira::kTerminatorLen ||
         text.compare(text.size() - velmira::kTerminatorLen, velmira::kTerminatorLen, velmira::kTerminator) != 0) {
    if (securechannel::conn_wait_readable(c, 5000) <= 0) std::abort();
    ssize_t n = securechannel::conn_read(c, buf, sizeof buf);
    if (n <= 0) std::abort();
    text.append(buf, static_cast<std::size_t>(n));
  }
  client.join();
  agent->start();
  velmira::registry::JvmInfo* rec = bench::record_for(fd);
  velmira::MutexLock hold(velmira::registry::registry_lock);
  rec->tlsContext = c.ssl;
  return rec;
}

// Runs count exchanges one after another and returns their total time, including the request copy
// and the lock. One failed exchange aborts the run, so a returned time covers successes only.
double exchange_seconds(velmira::registry::JvmInfo* rec, const std::string& text, char* answer,
                        std::size_t cap, int count) {
  // text and its NUL must fit here; the longest used is 53 characters, so 54 bytes.
  char request[128];
  auto t0 = bench::Clock::now();
  for (int i = 0; i < count; ++i) {
    std::memcpy(request, text.c_str(), text.size() + 1);
    std::lock_guard<velmira::platform::AgentMutex> hold(rec->agent_lock);
    if (velmira::channel::get_info(rec, request, answer, 0, cap) != 0) std::abort();
  }
  return bench::seconds_since(t0);
}

// Seconds until kAgents agents, released at once, have each received their
// first request from the server at port (over TLS when tls is set).
double agents_storm(int port, const std::shared_ptr<agentsim::TlsClient>& tls) {
  std::vector<std::unique_ptr<agentsim::Agent>> agents;
  for (int i = 0; i < kAgents; ++i) {
    agentsim::Registration r;
    r.agent_id = std::to_string(20000 + i);
    agents.push_back(std::make_unique<agentsim::Agent>("127.0.0.1", port, r));
    if (tls) agents.back()->set_tls(tls);
  }
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (auto& ag : agents) {
    threads.emplace_back([&, p = ag.get()] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (!p->connect_and_register()) std::fprintf(stderr, "agent could not connect\n");
      p->start();
    });
  }
  while (ready.load() < kAgents) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto t0 = bench::Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  for (auto& ag : agents)
    if (!ag->wait_requests(1, 20000)) std::fprintf(stderr, "an agent had no request\n");
  return bench::seconds_since(t0);
}

// The storm against a listener started with secure: until every agent has
// had its rules pushed.
double console_storm(bool secure, const std::string& dir, const std::string& pw,
                     const std::shared_ptr<agentsim::TlsClient>& tls) {
  velmira::testing::QuietHost host;
  velmira::link::ListenerArgs a;
  int lfd = bench::listen_loopback(&a.port);
  ::close(lfd);
  a.timeout = 10;
  a.loopTimeout = 5;
  a.secure = secure ? 1 : 0;
  std::string loc = "file:" + dir + "/console";
  a.walletLocation = loc.c_str();
  a.walletPassword = pw.c_str();
  a.attach_host = [&] { velmira::registry::set_host_callbacks(&host); };
  a.detach_host = [] { velmira::registry::set_host_callbacks(nullptr); };
  velmira::settings::set_statcode("");
  std::thread listener([a] { velmira::link::run_listener(a); });
  char status[velmira::settings::kStatcodeCap] = "";
  while (std::strcmp(status, "Ready") != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    velmira::settings::get_statcode(status, sizeof status);
  }
  double s = agents_storm(a.port, secure ? tls : nullptr);
  velmira::link::request_listener_stop();
  listener.join();
  return s;
}

// The same storm against the bare accept loop (ctx null: plain TCP).
double bare_storm(ssl_ctx_st* ctx, int threads, const std::shared_ptr<agentsim::TlsClient>& tls) {
  bench::BareServer server(ctx, threads);
  return agents_storm(server.port(), ctx != nullptr ? tls : nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The storm rows: the console against the bare loop, over TLS and plain.
int storm_rows(const std::string& dir, const std::string& pw,
               const std::shared_ptr<agentsim::TlsClient>& tls) {
  // Interleaved rounds, so that a change of load touches all four alike.
  const int threads = velmira::settings::yoladmissionthreads.load();
  ssl_ctx_st* bare_ctx =
      bench::BareServer::tls_context(dir + "/console", pw, securechannel::kQvDefaultGroups);
  if (bare_ctx == nullptr) return 1;
  std::vector<double> plain_s, tls_s, bare_plain_s, bare_tls_s;
  for (int r = 0; r < 5; ++r) {
    plain_s.push_back(console_storm(false, dir, pw, tls));
    tls_s.push_back(console_storm(true, dir, pw, tls));
    bare_plain_s.push_back(bare_storm(nullptr, threads, tls));
    bare_tls_s.push_back(bare_storm(bare_ctx, threads, tls));
  }
  SSL_CTX_free(bare_ctx);
  char bare_label[24];
  std::snprintf(bare_label, sizeof bare_label, "s bare, %d threads", threads);
  bench::print_row("256 agents registering at once, TLS vs a bare TLS accept loop (median of 5)",
                   bench::Measure(median(tls_s), "s").text,
                   bench::Measure(median(bare_tls_s), bare_label).text, median(tls_s) / median(bare_tls_s),
                   "<= 1.3");
  bench::print_row("256 agents registering at once, plain TCP (median of 5, ratio to 0.08 s)",
                   bench::Measure(median(plain_s), "s").text,
                   bench::Measure(median(bare_plain_s), bare_label).text, median(plain_s) / 0.08,
                   "<= 1 (0.08 s)");
  return 0;
}

int storms(const std::string& dir) {
  std::string pw = password();
  auto tls = agentsim::TlsClient::open(dir + "/agent", pw);
  int rc = tls ? storm_rows(dir, pw, tls) : 1;
  std::fill(pw.begin(), pw.end(), '\0');
  return rc;
}

int link(const std::string& dir) {
  std::string pw = password();
  auto tls = agentsim::TlsClient::open(dir + "/agent", pw);
  if (!tls) return 1;
  std::string loc = "file:" + dir + "/console";
  if (securechannel::YolInitializeAllQvStuff(loc.c_str(), pw.c_str(), securechannel::kQvServer) != 0) return 1;
  velmira::registry::registry_init();
  velmira::channel::build_canned_answers();
  velmira::settings::yoltimeout.store(10);

  int port;
  int lfd = bench::listen_loopback(&port);
  agentsim::Behaviour small;
  small.answer = std::string(200 - 7, 'a');
  agentsim::Agent plain_agent("127.0.0.1", port, {}, small);
  agentsim::Agent tls_agent("127.0.0.1", port, {}, small);
  velmira::registry::JvmInfo* plain = linked_agent(lfd, &plain_agent, nullptr);
  velmira::registry::JvmInfo* secure = linked_agent(lfd, &tls_agent, tls);

  std::vector<char> answer(kBigAnswer + 65536);
  const std::string request(60 - 7, 'r');
  exchange_seconds(plain, request, answer.data(), answer.size(), 2000);
  exchange_seconds(secure, request, answer.data(), answer.size(), 2000);
  std::vector<double> ratios;
  double plain_total = 0, tls_total = 0;
  const int rounds = 9, per_round = 3000;
  for (int r = 0; r < rounds; ++r) {
    double p = exchange_seconds(plain, request, answer.data(), answer.size(), per_round);
    double t = exchange_seconds(secure, request, answer.data(), answer.size(), per_round);
    plain_total += p;
    tls_total += t;
    ratios.push_back(t / p);
  }
  std::sort(ratios.begin(), ratios.end());
  const int n = rounds * per_round;
  bench::print_row("exchange round trip, TLS vs plain TCP", bench::Measure(tls_total / n * 1e6, "us", 1).text,
                   bench::Measure(plain_total / n * 1e6, "us", 1).text, ratios[rounds / 2], "<= 1.5");

  agentsim::Behaviour big;
  big.mode = agentsim::Mode::kOverlong;
  big.overlong_bytes = kBigAnswer;
  plain_agent.set_behaviour(big);
  tls_agent.set_behaviour(big);
  double best_plain = 1e9, best_tls = 1e9;
  for (int r = 0; r < 5; ++r) {
    best_plain = std::min(best_plain, exchange_seconds(plain, "1|dump|64", answer.data(), answer.size(), 1));
    best_tls = std::min(best_tls, exchange_seconds(secure, "1|dump|64", answer.data(), answer.size(), 1));
  }
  double tls_mbs = kBigAnswer / best_tls / 1e6;
  double plain_mbs = kBigAnswer / best_plain / 1e6;
  bench::print_row("10,000,000-byte answer, TLS (ratio to 500 MB/s)", bench::Measure(tls_mbs, "MB/s", 0).text,
                   bench::Measure(plain_mbs, "MB/s plain", 0).text, tls_mbs / 500.0, ">= 1 (500 MB/s)");
  plain_agent.stop();
  tls_agent.stop();
  ::close(lfd);

  if (storm_rows(dir, pw, tls) != 0) return 1;
  std::fill(pw.begin(), pw.end(), '\0');
  return 0;
}

// Accepts one connection at a time, runs the handshake and closes, like
// openssl s_server under s_time -new.
int serve(const std::string& dir) {
  std::string pw = password();
  std::string loc = "file:" + dir + "/console";
  if (securechannel::YolInitializeAllQvStuff(loc.c_str(), pw.c_str(), securechannel::kQvServer) != 0) return 1;
  std::fill(pw.begin(), pw.end(), '\0');
  int port;
  int lfd = bench::listen_loopback(&port);
  std::printf("%d\n", port);
  // Output to a pipe is buffered in full, so without the flush a program waiting for the port
  // would not see it.
  std::fflush(stdout);
  for (;;) {
    struct pollfd p[2] = {{lfd, POLLIN, 0}, {0, POLLIN, 0}};
    // After a failed poll, such as one interrupted by a signal, revents says nothing, so the loop
    // polls again.
    if (::poll(p, 2, -1) < 0) continue;
    // Any event counts, so input that becomes readable ends the server as well.
    if (p[1].revents != 0) return 0;  // the input closed: done
    int fd = ::accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    securechannel::Connection c = velmira::channel::console_connection(fd, nullptr);
    // Whatever the handshake returns, the connection is closed next and the loop goes on.
    securechannel::YolQvCreateNewContext(&c, nullptr);
    securechannel::conn_close(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: bench_tls link|storm|serve WALLET-DIR  (password in $BENCH_WALLET_PASSWORD)\n");
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "link") return link(argv[2]);
  if (mode == "storm") return storms(argv[2]);
  if (mode == "serve") return serve(argv[2]);
  return 2;
}
