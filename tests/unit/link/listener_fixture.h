// A listener running on its own thread with a recorder in place of Java,
// and simulated agents that register with it over loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/securechannel/test_wallets.h"
#include "tests/unit/support/recorder_host.h"
#include "tools/agentsim/agent_sim.h"
#include "tools/agentsim/server_pool.h"
#include "base/platform.h"
#include "velmira/link/listener.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/statcode.h"

namespace velmira::testing {

// A port free for the listener to bind, below the system's ephemeral range:
// a port the system chose would be given again as the source port of a
// connection (tests with many agents make thousands) before the listener
// binds it.
inline int free_port() {
  platform::net_startup();
  int low = 32768;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d", &low) != 1) low = 32768;
    std::fclose(f);
  }
  std::random_device seed;
  std::mt19937 rng(seed());
  for (int attempt = 0; attempt < 200 && low > 11000; ++attempt) {
    int port = 10000 + static_cast<int>(rng() % static_cast<unsigned>(low - 10000));
    int fd = platform::open_socket(true);
    struct sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = platform::bind_address(fd, a);
    platform::sock_close(fd);
    if (ok) return port;
  }
  int fd = platform::open_socket(true);
  struct sockaddr_in a{};
  a.sin_family = AF_INET;
  platform::bind_address(fd, a);
  int port = platform::bound_port(fd);
  platform::sock_close(fd);
  return port;
}

inline std::string local_host_name() {
  platform::net_startup();
  char name[256] = "";
  gethostname(name, sizeof name);
  return name;
}

inline std::string statcode_text() {
  char s[settings::kStatcodeCap];
  settings::get_statcode(s, sizeof s);
  return s;
}

class ListenerFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    stop();
    pool_.reset();
    agents_.clear();
  }

  // From here on, agents are served by a few shared threads instead of a
  // thread each: for cases with hundreds of agents that answer at once.
  void serve_from_pool(int threads) { pool_ = std::make_unique<agentsim::ServerPool>(threads); }

  void start(int level = 0) {
    port_ = free_port();
    link::ListenerArgs a;
    a.port = port_;
    a.consoleLogLevel = level;
    a.timeout = timeout_;
    a.loopTimeout = 1;
    a.vendorVersion = "Test VM";
    a.secure = secure_;
    if (secure_) {
      a.walletLocation = wallet_loc_.c_str();
      a.walletPassword = wallet_pw_.c_str();
    }
    a.attach_host = [this] { set_host_callbacks(&host_); };
    a.detach_host = [] { registry::set_host_callbacks(nullptr); };
    settings::set_statcode("");
    // The texts stay alive in the fixture while the listener copies them.
    thread_ = std::thread([a] { link::run_listener(a); });
    for (int i = 0; i < 200 && statcode_text() != "Ready"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(statcode_text(), "Ready");
  }

  void stop() {
    if (!thread_.joinable()) return;
    link::request_listener_stop();
    thread_.join();
  }

  // Connects and registers an agent; does not wait.
  agentsim::Agent* connect(agentsim::Registration r = {}, agentsim::Behaviour b = {},
                           const std::string& source = "") {
    agents_.push_back(std::make_unique<agentsim::Agent>("127.0.0.1", port_, r, b));
    agentsim::Agent* a = agents_.back().get();
    if (!source.empty()) a->set_source_address(source);
    a->set_tls(tls_);
    EXPECT_TRUE(a->connect_and_register());
    if (pool_)
      pool_->add(a);
    else
      a->start();
    return a;
  }

  // Registers an agent and waits for the rules push, the last step of its
  // registration.
  agentsim::Agent* registered(agentsim::Registration r = {}, agentsim::Behaviour b = {},
                              const std::string& source = "") {
    agentsim::Agent* a = connect(r, b, source);
    EXPECT_TRUE(wait_for_request(a, "|activethreads|")) << "agent " << r.agent_id;
    return a;
  }

  static bool wait_for_request(agentsim::Agent* a, const std::string& part, int timeout_ms = 15000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
      for (const auto& r : a->requests())
        if (r.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static agentsim::Registration agent_id(const std::string& id) {
    agentsim::Registration r;
    r.agent_id = id;
    return r;
  }

  // Makes the next start() a secure listener with the test console wallet
  // (opened with console_password) and the agents TLS clients with the
  // test agent wallet.
  void use_test_wallets(const std::string& console_password) {
    using securechannel::testing::test_wallets;
    secure_ = 1;
    wallet_loc_ = "file:" + test_wallets().dir("console");
    wallet_pw_ = console_password;
    tls_ = agentsim::TlsClient::open(test_wallets().dir("agent"), test_wallets().password);
    ASSERT_TRUE(tls_);
  }

  RecorderHost host_;
  int port_ = 0;
  int timeout_ = 2;  // the request time-out start() gives the listener
  // A secure listener: secure_ 1 with this wallet; agents use tls_ (null:
  // plain TCP).
  int secure_ = 0;
  std::string wallet_loc_;
  std::string wallet_pw_;
  std::shared_ptr<agentsim::TlsClient> tls_;
  std::thread thread_;
  std::vector<std::unique_ptr<agentsim::Agent>> agents_;
  std::unique_ptr<agentsim::ServerPool> pool_;  // when set, serves what connect() adds; goes first
};

}  // namespace velmira::testing
