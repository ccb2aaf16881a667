// The registration message and the heap-dump notice.
#include "agent/registration.h"

#include <string_view>

#include "base/bounded_text.h"
#include "base/wire_format.h"

namespace agent {

namespace {

// A text field as sent: control bytes become blanks and, unless allowed,
// bars become '/', so no field can shift the ones after it; an empty text
// is "^". Cut to the longest message.
class Cleaned {
 public:
  Cleaned(const char* text, bool bars_allowed) {
    if (text == nullptr || text[0] == '\0') text = velmira::null_str;
    for (const char* p = text; *p != '\0' && len_ < kFirstMessageMax; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      char out = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
      if (out == velmira::kBar && !bars_allowed) out = '/';
      text_[len_++] = out;
    }
  }
  operator std::string_view() const { return {text_, len_}; }  // NOLINT: implicit by design

 private:
  char text_[kFirstMessageMax];
  std::size_t len_ = 0;
};

class Numbers {
 public:
  std::string_view operator()(long long n) {
    velmira::format_text(text_, sizeof text_, "%lld", n);
    return text_;
  }

 private:
  char text_[32];
};

void identity(velmira::FirstMessageWriter& m, const RegistrationInfo& r) {
  m.field(Cleaned(r.vendor, false));
  m.field(Cleaned(r.version, false));
  m.field(Cleaned(r.agent_id, false));
  m.field(Cleaned(r.os_name, false));
}

}  // namespace

std::size_t build_registration(const RegistrationInfo& r, char* out, std::size_t cap) {
  velmira::FirstMessageWriter m(out, cap, kFirstMessageMax, true);
  m.registration_head(r.status, false);
  identity(m, r);
  m.field(Cleaned(r.user, false));
  Numbers number;
  m.field(number(r.log_level));
  m.field(number(r.max_heap_mb));
  m.field(number(r.cpu_count));
  m.field(Cleaned(r.jvm_id_prop, false));
  m.field(Cleaned(r.jvm_group_id_prop, false));
  // An empty address list stays empty: the console reads it as absent.
  if (r.addresses != nullptr && r.addresses[0] != '\0')
    m.field(Cleaned(r.addresses, false));
  else
    m.field("");
  m.field(r.rmi_port != nullptr ? r.rmi_port : "");
  m.field(Cleaned(r.pool, false));
  m.field(Cleaned(r.optimization_level, false));
  m.field(Cleaned(r.input_arguments, true));
  return m.finish();
}

std::size_t build_heap_notice(const RegistrationInfo& r, const char* text, char* out, std::size_t cap) {
  velmira::FirstMessageWriter m(out, cap, kFirstMessageMax, true);
  m.heap_notice_head();
  identity(m, r);
  m.field(Cleaned(text, true));
  return m.finish();
}

}  // namespace agent
