// Parsing of registrations, heap-dump notices and Java's connect answers.
#include "velmira/link/registration_parse.h"

#include <cstring>

#include "base/int_text.h"
#include "base/wire_format.h"

namespace velmira::link {

// The buffer needs room for len + 1 bytes, since the terminating null is written at text[len].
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

// The results differ in what they leave in *out: after kTooFewFields the fields are split but none
// is marked present, while after kRefused the message is filled in completely.
RegistrationParse parse_registration(const char* text, RegistrationMessage* out) {
  std::string_view all(text);
  if (all.size() <= kRegistrationHeadLen) return RegistrationParse::kBadHead;
  // The first character is the status and the rest of the head names the kind: "AJVM" gives status
  // 'A' and a JVM agent.
  std::string_view kind = all.substr(1, kRegistrationHeadLen - 1);
  if (kind != kJavaAgentKind && kind != kDbAgentKind) return RegistrationParse::kBadHead;
  *out = RegistrationMessage{};
  out->status = all[0];
  out->isDb = kind == kDbAgentKind ? 1 : 0;

  std::string_view rest = all.substr(kRegistrationHeadLen);
  std::size_t count = 0;
  // Stops one short of the field count, so that the last field keeps any bars inside it.
  while (count < kRegistrationFields - 1) {
    std::size_t bar = rest.find(kBar);
    if (bar == std::string_view::npos) break;
    out->field[count++] = rest.substr(0, bar);
    rest = rest.substr(bar + 1);
  }
  // The last field is everything after the last bar looked at.
  out->field[count++] = rest;
  // A text without a bar ends up here with a count of 1.
  if (count < kRegistrationMinFields) return RegistrationParse::kTooFewFields;
  for (std::size_t i = 0; i < count; ++i) out->present[i] = true;
  if (out->present[kAddressesField] && out->field[kAddressesField].empty())
    out->present[kAddressesField] = false;

  // Compared as text, so "01" or " 1" is refused although it might read as a number.
  std::string_view opt = out->field[kOptimizationLevelField];
  bool pool_ok = out->present[kPoolField] && !out->field[kPoolField].empty();
  bool opt_ok = out->present[kOptimizationLevelField] && (opt == "0" || opt == "1" || opt == "2");
  if (!pool_ok || !opt_ok) return RegistrationParse::kRefused;
  return RegistrationParse::kOk;
}

// Fields are written as they are found, so after a false result *out may be partly filled.
bool parse_heap_notice(const char* text, HeapNotice* out) {
  std::string_view all(text);
  if (all.compare(0, kHeapNoticePrefixLen, kHeapNoticePrefix) != 0) return false;
  std::string_view rest = all.substr(kHeapNoticePrefixLen);
  std::string_view* fields[kHeapNoticeFields - 1] = {&out->vendor, &out->version, &out->agent_id, &out->os};
  for (std::string_view* f : fields) {
    std::size_t bar = rest.find(kBar);
    if (bar == std::string_view::npos) return false;
    *f = rest.substr(0, bar);
    rest = rest.substr(bar + 1);
  }
  // The remainder is taken whole, so the notice text may itself contain bars.
  out->text = rest;
  return true;
}

ConnectAnswer parse_connect_answer(std::string_view answer) {
  ConnectAnswer a;
  // An overlong answer is cut before it is split, so its later fields may be shortened or lost.
  if (answer.size() > kConnectAnswerMax) answer = answer.substr(0, kConnectAnswerMax);
  std::string_view rest = answer;
  // Counts closed fields: "p|j|7|2|/d" stops at 4 bars and leaves "/d" for the step after the
  // loop, while "p|j|7|2|/d|x" reaches 5 and ignores "x".
  while (a.bars < static_cast<int>(kConnectAnswerFields)) {
    std::size_t bar = rest.find(kBar);
    if (bar == std::string_view::npos) break;
    a.field[a.bars++] = rest.substr(0, bar);
    rest = rest.substr(bar + 1);
  }
  // The heap directory runs to the next bar or the end.
  if (a.bars == static_cast<int>(kConnectAnswerFields) - 1) a.field[kConnectAnswerFields - 1] = rest;
  return a;
}

}  // namespace velmira::link
