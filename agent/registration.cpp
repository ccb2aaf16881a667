// The registration message and the heap-dump notice.
#include "agent/registration.h"

#include <cstring>

#include "base/bounded_text.h"
#include "base/wire_format.h"

namespace agent {

namespace {

using velmira::kTerminator;
using velmira::kTerminatorLen;

class Message {
 public:
  Message(char* out, std::size_t cap)
      : out_(out), limit_(cap - 1 < kFirstMessageMax ? cap - 1 : kFirstMessageMax) {
    out_[0] = '\0';
  }
  // Appends text cleaned as a field; bars allowed or not.
  void field(const char* text, bool bars_allowed, std::size_t keep_free = 0) {
    if (text == nullptr || text[0] == '\0') text = velmira::null_str;
    for (const char* p = text; *p != '\0'; ++p) {
      if (len_ + kTerminatorLen + keep_free >= limit_) break;
      unsigned char c = static_cast<unsigned char>(*p);
      char out = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
      if (out == '|' && !bars_allowed) out = '/';
      out_[len_++] = out;
    }
    out_[len_] = '\0';
  }
  void raw(const char* text) {
    for (const char* p = text; *p != '\0' && len_ + kTerminatorLen < limit_; ++p) out_[len_++] = *p;
    out_[len_] = '\0';
  }
  void bar() { raw("|"); }
  std::size_t finish() {
    std::memcpy(out_ + len_, kTerminator, kTerminatorLen);
    len_ += kTerminatorLen;
    out_[len_] = '\0';
    return len_;
  }
  std::size_t length() const { return len_; }

 private:
  char* out_;
  std::size_t limit_;
  std::size_t len_ = 0;
};

}  // namespace

std::size_t build_registration(const RegistrationInfo& r, char* out, std::size_t cap) {
  Message m(out, cap);
  char head[5] = {r.status, 'J', 'V', 'M', '\0'};
  m.raw(head);
  char number[32];
  m.field(r.vendor, false);
  m.bar();
  m.field(r.version, false);
  m.bar();
  m.field(r.agent_id, false);
  m.bar();
  m.field(r.os_name, false);
  m.bar();
  m.field(r.user, false);
  m.bar();
  velmira::format_text(number, sizeof number, "%d", r.log_level);
  m.raw(number);
  m.bar();
  velmira::format_text(number, sizeof number, "%lld", r.max_heap_mb);
  m.raw(number);
  m.bar();
  velmira::format_text(number, sizeof number, "%d", r.cpu_count);
  m.raw(number);
  m.bar();
  m.field(r.jvm_id_prop, false);
  m.bar();
  m.field(r.jvm_group_id_prop, false);
  m.bar();
  // An empty address list stays empty: the console reads it as absent.
  if (r.addresses != nullptr && r.addresses[0] != '\0') m.field(r.addresses, false);
  m.bar();
  if (r.rmi_port != nullptr) m.raw(r.rmi_port);
  m.bar();
  m.field(r.pool, false);
  m.bar();
  m.field(r.optimization_level, false);
  m.bar();
  m.field(r.input_arguments, true);
  return m.finish();
}

std::size_t build_heap_notice(const RegistrationInfo& r, const char* text, char* out, std::size_t cap) {
  Message m(out, cap);
  m.raw("JVM Heap:");
  m.field(r.vendor, false);
  m.bar();
  m.field(r.version, false);
  m.bar();
  m.field(r.agent_id, false);
  m.bar();
  m.field(r.os_name, false);
  m.bar();
  m.field(text, true);
  return m.finish();
}

}  // namespace agent
