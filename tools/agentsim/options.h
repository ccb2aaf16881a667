// agentsim's command line (main.cpp shows its form) as one value.
#pragma once

#include <string>

#include "tools/agentsim/agent_sim.h"

namespace agentsim {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  int count = 1;
  int seconds = 0;      // 0: until the console has closed every connection
  long base_id = 7001;  // agent i registers as base_id + i
  bool print = false;
  std::string notice;  // the heap notice text, empty for none
  std::string wallet;  // the agent wallet's folder, empty for plain TCP
  int db_port = 0;     // 0: no database stand-in
  int db_conns = 2;
  bool dump_on_request = false;  // --notice then answers a dump, not the start
  Registration reg;
  Behaviour beh;
};

// Reads argv[1..argc) into *out, which starts from the defaults above.
// False on an unknown option, an option without its value, an unknown
// mode, or a port, count or connection count that is not positive.
bool parse_options(int argc, const char* const* argv, Options* out);

}  // namespace agentsim
