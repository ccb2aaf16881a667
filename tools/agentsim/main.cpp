// agentsim: runs one or more simulated agents against a console listener.
//
//   agentsim --port P [--host H] [--count N] [--agent-id ID] [--db]
//            [--status C] [--pool NAME] [--opt L] [--log-level L] [--input-args TEXT]
//            [--answer TEXT] [--echo] [--mode normal|silent|close|reset|garbage|slow|overlong]
//            [--slow-ms MS] [--chunk N] [--overlong N] [--notice TEXT]
//            [--seconds S] [--print] [--wallet DIR]
//
// With --wallet every connection runs over TLS with the agent wallet DIR
// (DIR/wallet.p12). Its password is taken from the environment variable
// AGENTSIM_WALLET_PASSWORD, or else from the first line of standard input;
// never from the command line, which every user can read.
//
// Agent i uses the agent identifier ID+i. With --print every request is
// written to standard output as "REQ <agent> <text>" (control bytes as
// \xNN). The program ends after S seconds, or when the console has closed
// every connection.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/agentsim/agent_sim.h"
#include "velmira/common/int_text.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: agentsim --port P [--host H] [--count N] [--agent-id ID] [--db] [--status C]\n"
               "                [--pool NAME] [--opt L] [--log-level L] [--input-args TEXT]\n"
               "                [--answer TEXT] [--echo]\n"
               "                [--mode normal|silent|close|reset|garbage|slow|overlong] [--slow-ms MS]\n"
               "                [--chunk N] [--overlong N] [--notice TEXT] [--seconds S] [--print]\n"
               "                [--wallet DIR]   (password: $AGENTSIM_WALLET_PASSWORD or stdin)\n");
  std::exit(2);
}

std::string escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The wallet password: the environment variable, else one line of input.
std::string wallet_password() {
  if (const char* env = std::getenv("AGENTSIM_WALLET_PASSWORD")) return env;
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 0, count = 1, seconds = 0;
  long base_id = 7001;
  bool print = false;
  std::string notice;
  std::string wallet;
  agentsim::Registration reg;
  agentsim::Behaviour beh;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--port") port = velmira::int_from_text(value());
    else if (a == "--host") host = value();
    else if (a == "--count") count = velmira::int_from_text(value());
    else if (a == "--agent-id") base_id = velmira::int_from_text(value());
    else if (a == "--db") reg.db = true;
    else if (a == "--status") reg.status = value()[0];
    else if (a == "--pool") reg.pool = value();
    else if (a == "--opt") reg.opt_level = value();
    else if (a == "--log-level") reg.log_level = value();
    else if (a == "--input-args") reg.input_args = value();
    else if (a == "--answer") beh.answer = value();
    else if (a == "--echo") beh.echo = true;
    else if (a == "--slow-ms") beh.slow_ms = velmira::int_from_text(value());
    else if (a == "--chunk") beh.chunk = std::strtoul(value().c_str(), nullptr, 10);
    else if (a == "--overlong") beh.overlong_bytes = std::strtoul(value().c_str(), nullptr, 10);
    else if (a == "--notice") notice = value();
    else if (a == "--seconds") seconds = velmira::int_from_text(value());
    else if (a == "--print") print = true;
    else if (a == "--wallet") wallet = value();
    else if (a == "--mode") {
      std::string m = value();
      if (m == "normal") beh.mode = agentsim::Mode::kNormal;
      else if (m == "silent") beh.mode = agentsim::Mode::kSilent;
      else if (m == "close") beh.mode = agentsim::Mode::kCloseMidAnswer;
      else if (m == "reset") beh.mode = agentsim::Mode::kResetMidAnswer;
      else if (m == "garbage") beh.mode = agentsim::Mode::kGarbage;
      else if (m == "slow") beh.mode = agentsim::Mode::kSlow;
      else if (m == "overlong") beh.mode = agentsim::Mode::kOverlong;
      else usage();
    } else usage();
  }
  if (port <= 0 || count <= 0) usage();
  if (reg.db) reg.vendor = "Zarnek";

  std::shared_ptr<agentsim::TlsClient> tls;
  if (!wallet.empty()) {
    std::string password = wallet_password();
    tls = agentsim::TlsClient::open(wallet, password);
    std::fill(password.begin(), password.end(), '\0');
    if (!tls) return 1;
  }

  std::vector<std::unique_ptr<agentsim::Agent>> agents;
  for (int i = 0; i < count; ++i) {
    agentsim::Registration r = reg;
    r.agent_id = std::to_string(base_id + i);
    auto agent = std::make_unique<agentsim::Agent>(host, port, r, beh);
    agent->set_tls(tls);
    if (!agent->connect_and_register()) {
      std::fprintf(stderr, "agentsim: cannot register agent %s at %s:%d\n", r.agent_id.c_str(),
                   host.c_str(), port);
      return 1;
    }
    agent->start();
    std::printf("registered %s\n", r.agent_id.c_str());
    agents.push_back(std::move(agent));
  }
  std::fflush(stdout);
  if (!notice.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& a : agents) a->send_heap_notice(notice);
  }

  std::vector<std::size_t> printed(agents.size(), 0);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool all_closed = true;
    for (std::size_t i = 0; i < agents.size(); ++i) {
      if (print) {
        auto reqs = agents[i]->requests();
        for (; printed[i] < reqs.size(); ++printed[i])
          std::printf("REQ %s %s\n", agents[i]->registration().agent_id.c_str(),
                      escaped(reqs[printed[i]]).c_str());
        std::fflush(stdout);
      }
      if (!agents[i]->closed_by_console()) all_closed = false;
    }
    if (all_closed) break;
    if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
  }
  for (auto& a : agents) a->stop();
  return 0;
}
