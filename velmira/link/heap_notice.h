// The heap-dump completion notice an agent sends on a fresh connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "velmira/link/incoming.h"

namespace velmira::link {

// The "CZPRequest"s the listener owes agents, each due two seconds after
// its notice. The pause is the protocol's; keeping it here instead of
// sleeping lets the listener serve registrations meanwhile. Each is sent
// to the agent its notice named, looked up again when it is due, so a
// record that has gone or now holds another agent is never asked.
// Listener thread only (no lock).
class CzpQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // Milliseconds until the earliest is due (0 when one is), at most cap.
  int wait_ms(int cap, Clock::time_point now = Clock::now()) const;
  // Sends every one that is due at now.
  void send_due(Clock::time_point now = Clock::now());
  bool empty() const { return due_.empty(); }

 private:
  friend void handle_heap_notice(const Incoming&, char*, std::size_t, CzpQueue*);
  struct Due {
    std::string vendor, version, agent_id, os, host;
    Clock::time_point at;
  };
  std::vector<Due> due_;
};

// Handles one notice text (terminated, len bytes). A notice that names a
// known Java agent (vendor, version, agent identifier, operating system and
// the peer's host name) clears its heap-dump state and keeps the notice
// text at once, and queues "4|NoProcessing|CZPRequest" for the agent's
// registered connection two seconds later, without reading an answer. It
// never waits for an exchange with that agent: when due, the request goes
// out when the agent lock is free (send_czp_request). The caller releases
// the notice's own connection. Listener thread only.
void handle_heap_notice(const Incoming& c, char* text, std::size_t len, CzpQueue* later);

}  // namespace velmira::link
