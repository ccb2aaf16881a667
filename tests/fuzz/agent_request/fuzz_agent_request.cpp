// The agent's side of console requests: the input's bytes arrive in the
// pieces that "\xfe\xfe" marks, are framed (PINGs taken out, over-long
// requests dropped), split into their fields, and each field goes into
// an answer as JVM text does. Also read as option and rule text, the
// other outside input the agent parses.
#include <cstdint>
#include <cstring>
#include <string>

#include "agent/answer.h"
#include "agent/options.h"
#include "agent/request.h"
#include "agent/rules.h"

namespace {

using namespace agent;

const std::string kTerm = "|\t|\t\t||";

// Every field of a parsed request lies in the request text or in the
// parameter copy.
void check_inside(const char* p, const char* text, std::size_t text_len, const char* params,
                  std::size_t cap) {
  if (p == nullptr) return;
  const bool in_text = p >= text && p <= text + text_len;
  const bool in_params = p >= params && p < params + cap;
  if (!in_text && !in_params) __builtin_trap();
}

void answer_fields(const AgentRequest& r) {
  static char buf[4096];
  Answer a(buf, sizeof buf);
  for (const char* f : {r.command, r.size, r.first, r.second, r.params}) {
    a.add_clean(f);
    a.gs();
  }
  a.finish();
  const std::string t(a.text(), a.size());
  if (t.size() >= sizeof buf || t.empty() || t.back() != 0x1F) __builtin_trap();
  // No field can end the answer early or hold a separator of its own.
  if (t.find(kTerm) != std::string::npos) __builtin_trap();
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x20 && c != 0x1D) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RequestFrame frame;
  frame = RequestFrame{};
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t at = all.find("\xfe\xfe", start);
    const std::size_t end = at == std::string::npos ? all.size() : at;
    if (end > start) {
      const FrameStep step = frame.add(all.data() + start, end - start);
      if (frame.held() > kRequestMax) __builtin_trap();
      if (step == FrameStep::kComplete) {
        char* text = frame.text();
        const std::size_t len = std::strlen(text);
        if (len > kRequestMax) __builtin_trap();
        static char params[kRequestMax + 1];
        AgentRequest r;
        if (parse_request(text, r, params, sizeof params)) {
          for (const char* p : {r.command, r.size, r.first, r.second, r.params})
            check_inside(p, text, len, params, sizeof params);
          answer_fields(r);
        }
      }
    }
    if (at == std::string::npos) break;
    start = at + 2;
  }

  // The same bytes as option and rule text.
  const std::string text(all.c_str());
  AgentOptions o;
  char error[kOptionErrorCap];
  if (parse_agent_options(text.c_str(), o, error, sizeof error)) {
    if (o.console_host[0] == '\0' || o.console_port < 1 || o.console_port > 65535) __builtin_trap();
    if (o.db_port_count == 0 || o.db_port_count > kMaxDbPorts) __builtin_trap();
  } else if (std::strchr(error, '\n') != nullptr || error[0] == '\0') {
    __builtin_trap();
  }
  ActiveRules rules;
  char ignored[128];
  parse_rules(text.c_str(), rules, ignored, sizeof ignored);
  if (rules.max_threads < 1 || rules.max_threads > 1000 || rules.frames < 0 || rules.frames > 64)
    __builtin_trap();
  return 0;
}
