// A console end of one agent connection on loopback: a listening socket, a
// simulated agent that connects to it, and a registry record that owns the
// accepted connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/unit/support/accept_agent.h"
#include "tests/unit/support/recorder_host.h"
#include "tools/agentsim/agent_sim.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"
#include "tests/unit/channel/record_socket.h"

namespace velmira::testing {

inline int listen_loopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

class ExchangeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::registry_init();
    channel::build_canned_answers();
    yolloglevel.store(0);
    settings::yoltimeout.store(1);
    settings::yollooptimeout.store(1);
    lfd_ = listen_loopback(&port_);
    ASSERT_GE(lfd_, 0);
  }

  void TearDown() override {
    if (agent_) agent_->stop();
    {
      velmira::MutexLock hold(registry::registry_lock);
      for (registry::JvmInfo& r : registry::jvminfo_base) {
        if (r.sock != 0) close_record_socket(&r);
        r.sock = 0;
      }
    }
    ::close(lfd_);
  }

  // Connects a simulated agent and gives its connection to a new record of
  // the kind; the registration it sends is read and dropped.
  registry::JvmInfo* connect_agent(agentsim::Behaviour b = {}, int isDb = 0) {
    agentsim::Registration reg;
    agent_ = std::make_unique<agentsim::Agent>("127.0.0.1", port_, reg, b);
    EXPECT_TRUE(agent_->connect_and_register());
    int fd = accept_registered_agent(lfd_);
    registry::JvmInfo* rec;
    {
      velmira::MutexLock hold(registry::registry_lock);
      rec = registry::take_free_record(registry::lists_of_kind(isDb));
      rec->id = static_cast<int>(rec - registry::table_of_kind(isDb));
      rec->isDb = isDb;
      copy_text(rec->hostName, "simhost");
      copy_text(rec->osName, "Linux");
      copy_text(rec->vendor, isDb ? "Zarnek" : "Simvendor");
      copy_text(rec->version, "1.0");
      copy_text(rec->agentId, "7001");
      rec->status = 'A';
      rec->sock = fd;
      rec->peerPort = 4242;
      gettimeofday(&rec->lastPing, nullptr);
    }
    registry::active_num_jvm.fetch_add(1);
    agent_->start();
    return rec;
  }

  // Runs get_info under the agent lock with a request copied into a buffer
  // with room for the terminator. Returns the result; *text receives the
  // answer after the header.
  int exchange(registry::JvmInfo* rec, const std::string& request, std::string* text,
               std::size_t cap = 4096, int long_wait = 0) {
    std::string req = request;
    req.resize(request.size() + 8, '\0');
    std::unique_ptr<char[]> answer(new char[cap]);
    std::lock_guard<platform::AgentMutex> hold(rec->agent_lock);
    int rc = channel::get_info(rec, req.data(), answer.get(), long_wait, cap);
    std::string all(answer.get());
    EXPECT_LT(all.size(), cap);
    std::size_t pos = 0;
    for (int i = 0; i < 5 && pos != std::string::npos; ++i) {
      pos = all.find(kGS, pos);
      if (pos != std::string::npos) ++pos;
    }
    if (text != nullptr) *text = pos == std::string::npos ? all : all.substr(pos);
    header_ = pos == std::string::npos ? "" : all.substr(0, pos);
    return rc;
  }

  void age_last_ping(registry::JvmInfo* rec, int seconds) { rec->lastPing.tv_sec -= seconds; }

  int lfd_ = -1;
  int port_ = 0;
  std::unique_ptr<agentsim::Agent> agent_;
  std::string header_;
};

}  // namespace velmira::testing
