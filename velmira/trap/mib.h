// The objects of YOLEVENTTRAP-MIB, under the private-enterprise arc
// 1.3.6.1.4.1.123456, and the event types of an alarm.
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::trap {

constexpr const char* kTrapName = "yolAlarmTrap";

// Writes the BER contents octets of the OID of an object name (the text
// after "::"): "yolAlarmTrap" names snmpTrapOID.0 (1.3.6.1.6.3.1.1.4.1.0),
// the yolEvent* objects their arcs under 1.3.6.1.4.1.123456.2, and any other
// name the arc 1.3.6.1.4.1.123456.2 itself. Returns the octet count, or 0
// when out (of outlen octets) is too small.
std::size_t get_oid(const char* name, std::uint8_t* out, std::size_t outlen);

// Writes the contents octets of the trap identity 1.3.6.1.4.1.123456.1.0.1,
// the value of snmpTrapOID.0. Returns the octet count, or 0 when it does
// not fit.
std::size_t trap_identity_oid(std::uint8_t* out, std::size_t outlen);

// The event type digit of an alarm description, from its first letters,
// tested in this order: "CPU" '1', "Heap" '2', "Run" '3', "DB" '4',
// "Lock" '5', anything else (and null) '6'.
char event_type_digit(const char* description);

}  // namespace velmira::trap
