// The alarm trap from its texts, its fixed parts encoded once.
#include "velmira/trap/alarm_trap.h"

#include <cstring>

#include "velmira/trap/ber.h"
#include "velmira/trap/mib.h"
#include "velmira/trap/snmp_trap.h"
#include "base/bounded_text.h"

namespace velmira::trap {

namespace {

constexpr std::size_t kMaxText = kSnmpArgSize - 1;

struct Oid {
  std::uint8_t bytes[32];
  std::size_t len;
};

// The parts of every alarm, encoded by the same routines as any trap.
struct FixedParts {
  std::uint8_t head[128];  // bindings of snmpTrapOID.0, yolEventId.0 and yolEventSeverity
  std::size_t head_len = 0;
  Oid timestamp{}, type{}, description{}, jvm_host{}, jvm_id{};
  bool ok = false;

  FixedParts() {
    std::uint8_t identity[32];
    const std::size_t id_len = trap_identity_oid(identity, sizeof identity);
    Oid trap{}, event_id{}, severity{};
    ok = id_len != 0 && set(trap, kTrapName) && set(event_id, "yolEventId.0") &&
         set(severity, "yolEventSeverity") && set(timestamp, "yolEventTimestamp") &&
         set(type, "yolEventType") && set(description, "yolEventDescription") &&
         set(jvm_host, "yolEventJvmHost") && set(jvm_id, "yolEventJvmId");
    if (!ok) return;
    std::size_t pos =
        put_oid_binding(trap.bytes, trap.len, kTagObjectId, identity, id_len, head, sizeof head, 0);
    pos = pos == 0 ? 0 : put_integer(event_id, 1, pos);
    pos = pos == 0 ? 0 : put_integer(severity, 2, pos);
    head_len = pos;
    ok = pos != 0;
  }

  static bool set(Oid& oid, const char* name) {
    oid.len = get_oid(name, oid.bytes, sizeof oid.bytes);
    return oid.len != 0;
  }

  std::size_t put_integer(const Oid& oid, std::int64_t value, std::size_t pos) {
    std::uint8_t num[8];
    const std::size_t n = encode_ber_integer(value, num, sizeof num);
    return put_oid_binding(oid.bytes, oid.len, kTagInteger, num, n, head, sizeof head, pos);
  }
};

const FixedParts& fixed_parts() {
  static const FixedParts parts;
  return parts;
}

std::size_t put_text(const Oid& oid, const char* text, std::uint8_t* vbs, std::size_t cap, std::size_t pos) {
  if (pos == 0) return 0;
  const char* t = text != nullptr ? text : "";
  return put_oid_binding(oid.bytes, oid.len, kTagOctetString, reinterpret_cast<const std::uint8_t*>(t),
                         strnlen(t, kMaxText), vbs, cap, pos);
}

}  // namespace

std::size_t build_alarm_message(const AlarmTexts& alarm, std::uint8_t* msg, std::size_t cap) {
  const FixedParts& f = fixed_parts();
  if (!f.ok) return 0;
  std::uint8_t vbs[kMaxAlarmMessage];
  std::memcpy(vbs, f.head, f.head_len);
  std::size_t pos = put_text(f.timestamp, alarm.date, vbs, sizeof vbs, f.head_len);
  if (pos != 0) {
    std::uint8_t digit = static_cast<std::uint8_t>(event_type_digit(alarm.description) - '0');
    pos = put_oid_binding(f.type.bytes, f.type.len, kTagInteger, &digit, 1, vbs, sizeof vbs, pos);
  }
  pos = put_text(f.description, alarm.description, vbs, sizeof vbs, pos);
  pos = put_text(f.jvm_host, alarm.jvm_host, vbs, sizeof vbs, pos);
  pos = put_text(f.jvm_id, alarm.jvm_id, vbs, sizeof vbs, pos);
  return pos == 0 ? 0 : wrap_trap_bindings(vbs, pos, msg, cap);
}

int send_alarm_trap(const AlarmTexts& alarm) {
  // Cut as the vector's entry is.
  char station[kSnmpArgSize];
  copy_text(station, alarm.station);
  TrapDestination to;
  if (!trap_destination(station, &to)) return 0;
  std::uint8_t msg[kMaxAlarmMessage + 64];
  const std::size_t size = build_alarm_message(alarm, msg, sizeof msg);
  return size == 0 ? 0 : send_trap(to, msg, size);
}

}  // namespace velmira::trap
