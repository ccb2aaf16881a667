// Parsing of registrations, heap-dump notices and Java's connect answers.
#include "velmira/link/registration_parse.h"

#include <cstring>

#include "base/int_text.h"
#include "base/wire_format.h"

namespace velmira::link {

std::size_t cut_terminator(char* text, std::size_t len) {
  text[len] = '\0';
  if (len >= kTerminatorLen && std::memcmp(text + len - kTerminatorLen, kTerminator, kTerminatorLen) == 0) {
    len -= kTerminatorLen;
    text[len] = '\0';
  }
  return len;
}

int registration_int(bool present, std::string_view text) {
  if (!present || text == "^") return 0;
  return int_from_text(text);
}

RegistrationParse parse_registration(const char* text, RegistrationMessage* out) {
  std::string_view all(text);
  if (all.size() <= 4 || all[1] != 'J') return RegistrationParse::kBadHead;
  std::string_view kind = all.substr(2, 2);
  if (kind != "VM" && kind != "DB") return RegistrationParse::kBadHead;
  *out = RegistrationMessage{};
  out->status = all[0];
  out->isDb = kind == "DB" ? 1 : 0;

  std::string_view rest = all.substr(4);
  std::size_t count = 0;
  while (count < kRegistrationFields - 1) {
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) break;
    out->field[count++] = rest.substr(0, bar);
    rest = rest.substr(bar + 1);
  }
  // The last field is everything after the last bar looked at.
  out->field[count++] = rest;
  if (count == 1 || count < 10) return RegistrationParse::kTooFewFields;
  for (std::size_t i = 0; i < count; ++i) out->present[i] = true;
  if (out->present[10] && out->field[10].empty()) out->present[10] = false;

  std::string_view opt = out->field[13];
  bool pool_ok = out->present[12] && !out->field[12].empty();
  bool opt_ok = out->present[13] && (opt == "0" || opt == "1" || opt == "2");
  if (!pool_ok || !opt_ok) return RegistrationParse::kRefused;
  return RegistrationParse::kOk;
}

bool parse_heap_notice(const char* text, HeapNotice* out) {
  std::string_view all(text);
  constexpr std::size_t kPrefixLen = sizeof kHeapNoticePrefix - 1;
  if (all.compare(0, kPrefixLen, kHeapNoticePrefix) != 0) return false;
  std::string_view rest = all.substr(kPrefixLen);
  std::string_view* fields[] = {&out->vendor, &out->version, &out->agent_id, &out->os};
  for (std::string_view* f : fields) {
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    *f = rest.substr(0, bar);
    rest = rest.substr(bar + 1);
  }
  out->text = rest;
  return true;
}

ConnectAnswer parse_connect_answer(std::string_view answer) {
  ConnectAnswer a;
  if (answer.size() > kConnectAnswerMax) answer = answer.substr(0, kConnectAnswerMax);
  std::string_view rest = answer;
  while (a.bars < 5) {
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) break;
    a.field[a.bars++] = rest.substr(0, bar);
    rest = rest.substr(bar + 1);
  }
  // The heap directory runs to the next bar or the end.
  if (a.bars == 4) a.field[4] = rest;
  return a;
}

}  // namespace velmira::link
