// agentsim: runs one or more simulated agents against a console listener.
//
//   agentsim --port P [--host H] [--count N] [--agent-id ID] [--db]
//            [--status C] [--pool NAME] [--opt L] [--log-level L] [--input-args TEXT]
//            [--answer TEXT] [--echo] [--mode normal|silent|close|reset|garbage|slow|overlong]
//            [--slow-ms MS] [--chunk N] [--overlong N] [--notice TEXT]
//            [--seconds S] [--print] [--wallet DIR] [--heap-dump TEXT]
//            [--answer-for WORD TEXT]... [--notice-delay-ms MS] [--db-port P [--db-conns N]]
//
// With --wallet every connection runs over TLS with the agent wallet DIR
// (DIR/wallet.p12). Its password is taken from the environment variable
// AGENTSIM_WALLET_PASSWORD, or else from the first line of standard input;
// never from the command line, which every user can read.
//
// --answer-for WORD TEXT (repeatable): a request containing WORD is
// answered TEXT in place of --answer.
//
// --heap-dump TEXT: a request containing TEXT is answered "JVM Heap dump
// started." and the completion notice (--notice TEXT, or a default text)
// follows on a fresh connection after --notice-delay-ms.
//
// --db-port P: before registering, every agent opens N (--db-conns, default
// 2) connections to the database stand-in on 127.0.0.1:P, prints
// "DBCONN <agent> <client port> <server pid>" for each and answers every
// request with those connections (as a "getdbdata" answer names them).
//
// Agent i uses the agent identifier ID+i. With --print every request is
// written to standard output as "REQ <agent> <text>" (control bytes as
// \xNN). The program ends after S seconds, or when the console has closed
// every connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "tools/agentsim/options.h"
#include "tools/agentsim/server_pool.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: agentsim --port P [--host H] [--count N] [--agent-id ID] [--db] [--status C]\n"
               "                [--pool NAME] [--opt L] [--log-level L] [--input-args TEXT]\n"
               "                [--answer TEXT] [--echo]\n"
               "                [--mode normal|silent|close|reset|garbage|slow|overlong] [--slow-ms MS]\n"
               "                [--chunk N] [--overlong N] [--notice TEXT] [--seconds S] [--print]\n"
               "                [--wallet DIR]   (password: $AGENTSIM_WALLET_PASSWORD or stdin)\n"
               "                [--answer-for WORD TEXT]... [--heap-dump TEXT] [--notice-delay-ms MS]\n"
               "                [--db-port P [--db-conns N]]\n");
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

// A connection to the database stand-in: its client port and the server
// process's pid from the stand-in's "PID <n>" greeting. fd -1 on failure.
struct DbConn {
  int fd = -1;
  int client_port = 0;
  std::string spid;
};

DbConn db_connect(int port) {
  DbConn c;
  int fd = agentsim::connect_to("127.0.0.1", port, "");
  if (fd < 0) return c;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  std::string hello;
  char ch;
  pollfd p{fd, POLLIN, 0};
  while (hello.size() < 32 && ::poll(&p, 1, 5000) > 0 && ::read(fd, &ch, 1) == 1 && ch != '\n')
    hello += ch;
  if (hello.rfind("PID ", 0) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    ::close(fd);
    return c;
  }
  c.fd = fd;
  c.client_port = ntohs(local.sin_port);
  c.spid = hello.substr(4);
  return c;
}

// Runs the agents the options describe until the time is up or the
// console has closed every connection; 1 when one cannot start.
int run(const agentsim::Options& o) {
  const std::string& host = o.host;
  const int port = o.port;
  const int count = o.count;
  const int seconds = o.seconds;
  const long base_id = o.base_id;
  const bool print = o.print;
  const std::string& notice = o.notice;
  const std::string& wallet = o.wallet;
  const int db_port = o.db_port, db_conns = o.db_conns;
  const bool dump_on_request = o.dump_on_request;
  const agentsim::Registration& reg = o.reg;
  const agentsim::Behaviour& beh = o.beh;

  std::shared_ptr<agentsim::TlsClient> tls;
  if (!wallet.empty()) {
    std::string password = wallet_password();
    tls = agentsim::TlsClient::open(wallet, password);
    std::fill(password.begin(), password.end(), '\0');
    if (!tls) return 1;
  }

  std::vector<std::unique_ptr<agentsim::Agent>> agents;
  std::vector<int> db_fds;  // held open until the program ends
  // A few threads serve every agent, however many; slow agents, whose
  // answers block, get one each. Declared after agents: it ends first.
  agentsim::ServerPool pool(4);
  for (int i = 0; i < count; ++i) {
    agentsim::Registration r = reg;
    r.agent_id = std::to_string(base_id + i);
    agentsim::Behaviour b = beh;
    if (db_port > 0) {
      b.answer.clear();
      for (int k = 0; k < db_conns; ++k) {
        DbConn c = db_connect(db_port);
        if (c.fd < 0) {
          std::fprintf(stderr, "agentsim: cannot connect to the database on port %d\n", db_port);
          return 1;
        }
        db_fds.push_back(c.fd);
        b.answer += "\x1c" "conn\x1d" "sql\x1d" + std::to_string(c.client_port);
        std::printf("DBCONN %s %d %s\n", r.agent_id.c_str(), c.client_port, c.spid.c_str());
      }
      b.answer += "\x1f";
    }
    auto agent = std::make_unique<agentsim::Agent>(host, port, r, b);
    agent->set_tls(tls);
    if (!agent->connect_and_register()) {
      std::fprintf(stderr, "agentsim: cannot register agent %s at %s:%d\n", r.agent_id.c_str(),
                   host.c_str(), port);
      return 1;
    }
    if (beh.mode == agentsim::Mode::kSlow)
      agent->start();
    else
      pool.add(agent.get());
    std::printf("registered %s\n", r.agent_id.c_str());
    agents.push_back(std::move(agent));
  }
  std::fflush(stdout);
  if (!notice.empty() && !dump_on_request) {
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
  for (int fd : db_fds) ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  agentsim::Options options;
  if (!agentsim::parse_options(argc, argv, &options)) usage();
  return run(options);
}
