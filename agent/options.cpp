// The agent's option parser.
#include "agent/options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/bounded_text.h"

namespace agent {

namespace {

// Shown in errors: an option pair cut to a readable length.
constexpr std::size_t kShownOption = 120;

bool fail(char* error, std::size_t cap, std::string_view pair, const char* reason) {
  char shown[kShownOption + 1];
  velmira::copy_text_n(shown, sizeof shown, pair.data(),
                       pair.size() < kShownOption ? pair.size() : kShownOption);
  // Control bytes of the option text are not echoed as they are.
  for (char* p = shown; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = '.';
  velmira::format_text(error, cap, "bad option \"%s\": %s", shown, reason);
  return false;
}

// A decimal number in [lo, hi] spanning the whole text.
bool whole_number(std::string_view v, long lo, long hi, int* out) {
  if (v.empty() || v.size() > 9) return false;
  long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return false;
  *out = static_cast<int>(n);
  return true;
}

template <std::size_t N>
bool set_text(char (&dst)[N], std::string_view v) {
  if (v.size() >= N) return false;
  return velmira::copy_text_n(dst, v.data(), v.size());
}

bool no_control_bytes(std::string_view v) {
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

bool parse_pair(std::string_view pair, AgentOptions& out, bool& ports_given, char* error, std::size_t cap) {
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return fail(error, cap, pair, "expected name=value");
  const std::string_view name = pair.substr(0, eq);
  const std::string_view v = pair.substr(eq + 1);
  if (!no_control_bytes(v)) return fail(error, cap, pair, "control characters in the value");
  if (name == "console") {
    const std::size_t colon = v.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return fail(error, cap, pair, "expected HOST:PORT");
    std::string_view host = v.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!whole_number(v.substr(colon + 1), 1, 65535, &out.console_port))
      return fail(error, cap, pair, "the port is not a number from 1 to 65535");
    if (!set_text(out.console_host, host)) return fail(error, cap, pair, "host name too long");
    return true;
  }
  if (name == "id") {
    if (v.empty() || v.find('|') != std::string_view::npos || v.front() == '^')
      return fail(error, cap, pair, "empty, holds a bar or starts with ^");
    if (!set_text(out.id, v)) return fail(error, cap, pair, "too long");
    return true;
  }
  if (name == "pool") {
    if (v.empty() || v.find('|') != std::string_view::npos)
      return fail(error, cap, pair, "empty or holds a bar");
    if (!set_text(out.pool, v)) return fail(error, cap, pair, "too long");
    return true;
  }
  if (name == "dbport") {
    int port = 0;
    if (!whole_number(v, 1, 65535, &port)) return fail(error, cap, pair, "not a port number from 1 to 65535");
    if (!ports_given) out.db_port_count = 0;
    ports_given = true;
    if (out.db_port_count == kMaxDbPorts) return fail(error, cap, pair, "more than 16 database ports");
    out.db_ports[out.db_port_count++] = port;
    return true;
  }
  if (name == "secure") {
    if (v != "0" && v != "1") return fail(error, cap, pair, "expected 0 or 1");
    out.secure = v == "1";
    return true;
  }
  if (name == "wallet") {
    std::string_view dir = v.substr(0, 5) == "file:" ? v.substr(5) : v;
    if (dir.empty()) return fail(error, cap, pair, "empty");
    if (!set_text(out.wallet, dir)) return fail(error, cap, pair, "too long");
    return true;
  }
  if (name == "password-file") {
    if (v.empty()) return fail(error, cap, pair, "empty");
    if (!set_text(out.password_file, v)) return fail(error, cap, pair, "too long");
    return true;
  }
  if (name == "loglevel") {
    if (!whole_number(v, 0, 99, &out.log_level)) return fail(error, cap, pair, "not a number from 0 to 99");
    return true;
  }
  if (name == "heapdir") {
    if (v.empty()) return fail(error, cap, pair, "empty");
    if (!set_text(out.heap_dir, v)) return fail(error, cap, pair, "too long");
    return true;
  }
  return fail(error, cap, pair, "unknown option");
}

}  // namespace

bool parse_agent_options(const char* text, AgentOptions& out, char* error, std::size_t cap) {
  out = AgentOptions{};
  for (int p : kDefaultDbPorts) out.db_ports[out.db_port_count++] = p;
  velmira::copy_text(error, cap, "");
  bool ports_given = false;
  std::string_view rest = text != nullptr ? std::string_view(text) : std::string_view();
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    if (pair.empty()) return fail(error, cap, pair, "empty option");
    if (!parse_pair(pair, out, ports_given, error, cap)) return false;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
    if (rest.empty()) return fail(error, cap, rest, "empty option after the last comma");
  }
  if (out.console_host[0] == '\0') {
    velmira::copy_text(error, cap, "missing option \"console=HOST:PORT\"");
    return false;
  }
  if (out.secure && (out.wallet[0] == '\0' || out.password_file[0] == '\0')) {
    velmira::copy_text(error, cap, "option \"secure=1\" needs \"wallet=DIR\" and \"password-file=FILE\"");
    return false;
  }
  return true;
}

bool read_password_file(const char* path, char* password, std::size_t cap, char* error,
                        std::size_t error_cap) {
  velmira::copy_text(password, cap, "");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    char reason[128];
    velmira::format_text(error, error_cap, "password-file \"%.200s\": %s", path,
                         strerror_r(errno, reason, sizeof reason));
    return false;
  }
  // One line and a little more: enough to tell an over-long line.
  char buf[kPasswordCap + 2] = {};
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::size_t len = 0;
  while (len < got && buf[len] != '\n') ++len;
  if (len > 0 && buf[len - 1] == '\r') --len;
  bool ok = true;
  if (len == 0) {
    velmira::format_text(error, error_cap, "password-file \"%.200s\": the first line is empty", path);
    ok = false;
  } else if (len >= cap || (len == got && got == sizeof buf)) {
    velmira::format_text(error, error_cap,
                         "password-file \"%.200s\": the password is longer than %zu characters", path,
                         cap - 1);
    ok = false;
  } else {
    velmira::copy_text_n(password, cap, buf, len);
  }
  explicit_bzero(buf, sizeof buf);
  return ok;
}

}  // namespace agent
