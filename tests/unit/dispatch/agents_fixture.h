// Simulated agents on loopback, each owning a Java- or DB-agent record as
// a registration would leave it, and a way to call the request dispatch as
// Java does.
#pragma once

#include <sys/time.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/support/accept_agent.h"
#include "tests/unit/support/recorder_host.h"
#include "tests/unit/support/yolreq_call.h"
#include "tools/agentsim/agent_sim.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "base/platform.h"
#include "velmira/dispatch/client_ports.h"
#include "velmira/dispatch/yolreq.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/active_thread_rules.h"
#include "velmira/settings/settings.h"
#include "velmira/settings/statcode.h"
#include "tests/unit/channel/record_socket.h"

namespace velmira::testing {

// Runs the dispatch against agents that talk over real sockets, while the registry records are
// filled in by hand. SetUp() resets the process-wide state and opens a listener. Each connect()
// then pairs one simulated agent with one record, and TearDown() stops the agents before it closes
// the sockets left in the tables. The registry is shared with the code under test, so records are
// touched under registry_lock.
struct AgentSetup {
  std::string host = "simhost";
  std::string agentId = "7001";
  std::string pool = "pool1";
  // updateJVM() finds a record by this number, which is separate from the record's slot in the
  // registry table.
  int javaJvmId = 0;
  int isDb = 0;
  char status = 'A';
  agentsim::Behaviour behaviour;
};

class AgentsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::registry_init();
    channel::build_canned_answers();
    dispatch::clear_client_ports();
    settings::set_statcode("Ready");
    settings::set_active_thread_rules("");
    yolloglevel.store(0);
    settings::yoltimeout.store(2);
    settings::yollooptimeout.store(2);
    lfd_ = platform::open_socket(true);
    // The port stays zero, so the system picks a free one and bound_port() reads it back below.
    struct sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(platform::bind_address(lfd_, a));
    ASSERT_TRUE(platform::listen_on(lfd_, 64));
    port_ = platform::bound_port(lfd_);
  }

  void TearDown() override {
    for (auto& a : agents_) a->stop();
    {
      velmira::MutexLock hold(registry::registry_lock);
      // Both tables are swept whole, not just the active lists, so a record that left its list
      // with a socket still open is covered too. A sock of 0 means no connection.
      for (registry::JvmInfo* table : {registry::jvminfo_base, registry::dbinfo_base}) {
        for (int i = 0; i < registry::kAgentsPerKind; ++i) {
          if (table[i].sock != 0) close_record_socket(&table[i]);
          table[i].sock = 0;
        }
      }
    }
    platform::sock_close(lfd_);
  }

  // Connects a simulated agent and gives its connection to a new record;
  // the registration it sends is read and dropped.
  registry::JvmInfo* connect(const AgentSetup& s = {}) {
    agentsim::Registration reg;
    reg.agent_id = s.agentId;
    reg.db = s.isDb != 0;
    auto agent = std::make_unique<agentsim::Agent>("127.0.0.1", port_, reg, s.behaviour);
    // The connection completes in the listener's backlog, so one thread can connect first and
    // accept afterwards. EXPECT is used because ASSERT cannot return from a function that has a
    // result.
    EXPECT_TRUE(agent->connect_and_register());
    int fd = accept_registered_agent(lfd_);
    registry::JvmInfo* rec;
    {
      velmira::MutexLock hold(registry::registry_lock);
      rec = registry::take_free_record(registry::lists_of_kind(s.isDb));
      // The id is the index within the table of its kind, so a Java agent and a DB agent may both
      // have id 0.
      rec->id = static_cast<int>(rec - registry::table_of_kind(s.isDb));
      rec->isDb = s.isDb;
      copy_text(rec->hostName, s.host.c_str());
      copy_text(rec->osName, "Linux");
      copy_text(rec->vendor, s.isDb ? "Zarnek" : "Simvendor");
      copy_text(rec->version, "1.0");
      copy_text(rec->agentId, s.agentId.c_str());
      copy_text(rec->poolName, s.pool.c_str());
      rec->javaJvmId = s.javaJvmId;
      rec->status = s.status;
      rec->sock = fd;
      rec->peerPort = 4242;
      gettimeofday(&rec->lastPing, nullptr);
    }
    registry::active_num_jvm.fetch_add(1);
    // The agent starts to answer only once its record is complete.
    agent->start();
    agents_.push_back(std::move(agent));
    return rec;
  }

  // The index counts connect() calls of both kinds together; it is not a registry slot.
  agentsim::Agent& agent(std::size_t i) { return *agents_.at(i); }

public:
  // The identification header of the records made by connect().
  static std::string header(const std::string& host = "simhost", const std::string& id = "7001",
                            const char* vendor = "Simvendor") {
    // The literals are split because a hex escape takes in every hex digit after it: "\x1D1" would
    // be one escape, not GS and "1".
    return host + "\x1D" "Linux\x1D" + vendor + "\x1D" "1.0\x1D" + id;
  }

 protected:
  std::vector<std::unique_ptr<agentsim::Agent>> agents_;
  ScopedRecorder recorder_;
  int lfd_ = -1;
  int port_ = 0;
};

}  // namespace velmira::testing
