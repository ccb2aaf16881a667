// The agent's option text, as the JVM hands it to Agent_OnLoad and
// Agent_OnAttach: comma-separated name=value pairs.
//
//   console=HOST:PORT   the console's agent listener (required)
//   id=TEXT             the agent identifier (default: the process id)
//   pool=TEXT           the pool it registers in (default "default")
//   dbport=PORT         a database port whose connections "getdbdata"
//                       names; repeatable (default: kDefaultDbPorts)
//   secure=0|1          1: the link runs over TLS with the wallet
//   wallet=DIR          the agent's wallet folder, "file:" optional
//   password-file=FILE  the wallet password: the file's first line, its
//                       line end not part of it
//   loglevel=N          the log level until the console sets one
//   heapdir=DIR         where heap dumps go until the console sets one
//
// Any thread may call these; they keep no state.
#pragma once

#include <cstddef>

namespace agent {

constexpr std::size_t kMaxDbPorts = 16;
constexpr int kDefaultDbPorts[] = {5432, 3306, 1521, 1433, 50000, 3050, 5000};
constexpr std::size_t kHostCap = 256;
constexpr std::size_t kIdCap = 128;
constexpr std::size_t kPoolCap = 128;
constexpr std::size_t kPathCap = 2000;
constexpr std::size_t kPasswordCap = 50;  // 49 characters, as the console's wallet password
constexpr std::size_t kOptionErrorCap = 512;

struct AgentOptions {
  char console_host[kHostCap] = "";
  int console_port = 0;
  char id[kIdCap] = "";
  char pool[kPoolCap] = "default";
  int db_ports[kMaxDbPorts] = {};
  std::size_t db_port_count = 0;
  bool secure = false;
  char wallet[kPathCap] = "";
  char password_file[kPathCap] = "";
  int log_level = 0;
  char heap_dir[kPathCap] = "";
};

// Parses text (null or empty: no options) into out. On a bad or unknown
// option returns false and writes one line naming it into error (cap
// bytes), e.g. "bad option \"dbport=x\": not a port number". The checks
// that need more than one option (console given; secure needs wallet and
// password-file) are made here too. The password file is not read here.
bool parse_agent_options(const char* text, AgentOptions& out, char* error, std::size_t cap);

// Reads the password file's first line into password (cap bytes; its
// line end, "\n" or "\r\n", removed). False with a line in error when the
// file cannot be read, the line is empty or longer than cap - 1. The
// password is never written into error; the caller clears it once used.
bool read_password_file(const char* path, char* password, std::size_t cap, char* error,
                        std::size_t error_cap);

}  // namespace agent
