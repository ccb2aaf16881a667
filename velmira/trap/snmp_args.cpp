// The argument vector of an alarm trap.
#include "velmira/trap/snmp_args.h"

#include "velmira/trap/mib.h"
#include "base/bounded_text.h"
#include "base/platform.h"

namespace velmira::trap {

// Lays out one alarm as the fixed 26-entry vector that scan_trap_options and build_trap_message
// read back, and formats the date text for it. Entries 0 to 3 are the options, 4 is the trap name,
// and 5 to 25 are seven triples, so a new triple also means raising kTrapArgCount by 3.
int fill_trap_arguments(SnmpArgVector& v, const AlarmTexts& alarm) {
  // The vector holds only text, so the digit travels as a one-character string and is parsed back
  // when the message is built.
  const char type_digit[2] = {event_type_digit(alarm.description), '\0'};
  const char* const entries[kTrapArgCount] = {
      "-c", "public", alarm.station, "''",
      "YOLEVENTTRAP-MIB::yolAlarmTrap",
      "YOLEVENTTRAP-MIB::yolEventId.0", "i", "1",
      "YOLEVENTTRAP-MIB::yolEventSeverity", "i", "2",
      "YOLEVENTTRAP-MIB::yolEventTimestamp", "s", alarm.date,
      "YOLEVENTTRAP-MIB::yolEventType", "i", type_digit,
      "YOLEVENTTRAP-MIB::yolEventDescription", "s", alarm.description,
      "YOLEVENTTRAP-MIB::yolEventJvmHost", "s", alarm.jvm_host,
      "YOLEVENTTRAP-MIB::yolEventJvmId", "s", alarm.jvm_id,
  };
  for (int i = 0; i < kTrapArgCount; ++i) copy_text(v.entry[i], entries[i]);
  return kTrapArgCount;
}

void trap_date_text(std::time_t when, char* out, std::size_t cap) {
  if (cap == 0) return;
  std::tm local{};
  // After strftime returns 0 the buffer contents are unspecified, hence the explicit empty text.
  // "07-Mar-2026" needs a cap of at least 12.
  if (!platform::local_time(when, &local) || std::strftime(out, cap, "%d-%b-%Y", &local) == 0)
    out[0] = '\0';
}

}  // namespace velmira::trap
