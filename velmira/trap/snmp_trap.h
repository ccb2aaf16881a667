// SNMPv2c trap assembly and sending (RFC 3416 SNMPv2-Trap-PDU in an
// RFC 1901 community message, BER as in ITU-T X.690).
//
// Message layout while every text fits one-octet lengths (bindings of at
// most 127 octets, messages of at most 258):
//   30 81 LL                 message SEQUENCE, LL = total - 3
//   02 01 01                 version 1 (SNMPv2c)
//   04 06 "public"           community
//   A7 81 LL                 SNMPv2-Trap-PDU, LL = total - 17
//   02 02 05 0C              request-id 1292
//   02 01 00  02 01 00       error-status 0, error-index 0
//   30 81 LL                 variable-bindings, LL = total - 30
//   30 L 06 n <name> T m <value> ...   one binding per triple, in order
// The first binding is snmpTrapOID.0 = the trap identity; there is no
// sysUpTime binding. Longer texts use the minimal BER long length forms
// (81 LL or 82 HH LL) where they no longer fit, so that they arrive whole.
//
// Any thread may call; each call builds in its own storage and sends on the
// process's one UDP socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/net_headers.h"
#include "velmira/trap/snmp_args.h"

namespace velmira::trap {

constexpr std::uint16_t kTrapPort = 162;
constexpr std::uint32_t kTrapRequestId = 1292;
// Room for the headers and 16 bindings of 255-byte texts.
constexpr std::size_t kMaxTrapMessage = 8192;

// Result of the option scan of a vector.
struct TrapOptions {
  const char* station = "";  // host given after "-c <community>"
  int trap_index = 0;        // entry after "''"; the argument count when there is none
};

// Scans the options from entry 0 up to "''": "-c" takes two values
// (community, station host), "-M" and "-v" one each, any other "-..." none;
// an entry not starting with "-" prints "Invalid argument : %s\n" and is
// skipped. The community is not used: the message always carries "public".
TrapOptions scan_trap_options(int argc, const SnmpArgVector& argv);

// Writes the header of the binding of the object name (the text after
// "::"): 30, L, 06, n and the n name octets, where L covers a value of
// value_len octets with its tag and length. The caller then writes the
// value's tag, length and octets. Returns the position after the name
// octets, or 0 when the header does not fit msg (of cap octets) at pos.
std::size_t add_oid_to_buffer(const char* name, std::size_t value_len, std::uint8_t* msg,
                              std::size_t cap, std::size_t pos);

// Appends one binding of the object whose OID contents are oid[0..oid_len)
// with the value's tag, length and value[0..len). Returns the position
// after it, or 0 when it does not fit msg (of cap octets) at pos.
std::size_t put_oid_binding(const std::uint8_t* oid, std::size_t oid_len, std::uint8_t tag,
                            const std::uint8_t* value, std::size_t len, std::uint8_t* msg, std::size_t cap,
                            std::size_t pos);

// Writes the message around the bindings vbs[0..len): its header, the
// version, the community, the PDU header with request-id and error fields,
// and the bindings' header. Returns the message size, or 0 when it does not
// fit msg (of cap octets).
std::size_t wrap_trap_bindings(const std::uint8_t* vbs, std::size_t len, std::uint8_t* msg, std::size_t cap);

// Builds the trap message from the trap name at trap_index and the triples
// after it. A trap name without "::" or other than "yolAlarmTrap" prints
// its message and gives 0; a triple whose name has no "::" or whose type
// letter is neither "i" (INTEGER) nor "s" (OCTET STRING) prints "Yol Console
// SNMP : Argument in improper format: %s\n" and is skipped; an incomplete
// last triple is ignored. Returns the message size, or 0.
std::size_t build_trap_message(int argc, const SnmpArgVector& argv, int trap_index,
                               std::uint8_t* msg, std::size_t cap);

// Where a trap goes: the station's port 162 and the process's UDP socket.
struct TrapDestination {
  sockaddr_in station{};
  int sock = -1;
};

// Resolves the station (a name or a dotted address) and takes the shared
// socket. False, with "Yol Console SNMP :: Invalid SNMP host : %s\n" or the
// "socket call failed" line on the console's error stream, when either fails.
bool trap_destination(const char* station, TrapDestination* to);

// Sends a built message; returns the octets sent, or 0 after the
// "sendto failed" line.
int send_trap(const TrapDestination& to, const std::uint8_t* msg, std::size_t size);

// Sends the trap the vector describes as one UDP datagram to port 162 of
// the station. Returns the octets sent, or 0 on any failure, which is
// reported on the console's error stream.
int yol_send_snmp(int argc, const SnmpArgVector& argv);

}  // namespace velmira::trap
