// SNMPv2c trap assembly and sending.
#include "velmira/trap/snmp_trap.h"

#include <cstdlib>
#include <cstring>

#include "velmira/trap/ber.h"
#include "velmira/trap/mib.h"
#include "velmira/trap/udp_sender.h"
#include "velmira/common/console_messages.h"

namespace velmira::trap {

namespace {

// Encodes an argument vector as one SNMPv2c trap and sends it over UDP. yol_send_snmp takes the
// station and trap index from the options, resolves the station and gets the shared socket before
// it builds and sends the message. The bindings are encoded into a side buffer first, because the
// lengths in the enclosing headers depend on their size. The append helpers take a write position
// and return the next one; a returned 0 means failure, so it must be checked before the next
// append, where 0 would mean the start of the buffer.
constexpr std::size_t kMaxOid = 64;
// Listed as characters so that there is no terminating null and sizeof gives the 6 octets that are
// sent.
constexpr std::uint8_t kCommunity[] = {'p', 'u', 'b', 'l', 'i', 'c'};

// Appends tag, length and contents; returns the new position or 0.
std::size_t put_tlv(std::uint8_t tag, const std::uint8_t* value, std::size_t len,
                    std::uint8_t* msg, std::size_t cap, std::size_t pos) {
  if (pos >= cap) return 0;
  msg[pos++] = tag;
  std::size_t n = write_ber_length(len, msg + pos, cap - pos);
  // Compares len with the room left instead of adding it to pos, so a huge len cannot wrap around
  // and pass.
  if (n == 0 || cap - pos - n < len) return 0;
  pos += n;
  if (len > 0) std::memcpy(msg + pos, value, len);
  return pos + len;
}

// Appends tag and the header length form of len; returns the new position or 0.
std::size_t put_header(std::uint8_t tag, std::size_t len, std::uint8_t* msg, std::size_t cap,
                       std::size_t pos) {
  if (pos >= cap) return 0;
  msg[pos++] = tag;
  // The outer headers use write_header_length, not the write_ber_length of put_tlv; their size
  // must therefore be computed with header_length_size, or the enclosing lengths come out wrong.
  std::size_t n = write_header_length(len, msg + pos, cap - pos);
  return n == 0 ? 0 : pos + n;
}

// Appends one binding: name = value with the given tag; returns the new
// position or 0.
std::size_t put_binding(const char* name, std::uint8_t tag, const std::uint8_t* value,
                        std::size_t len, std::uint8_t* msg, std::size_t cap, std::size_t pos) {
  std::uint8_t oid[kMaxOid];
  std::size_t n = get_oid(name, oid, sizeof oid);
  return n == 0 ? 0 : put_oid_binding(oid, n, tag, value, len, msg, cap, pos);
}

// The binding header: 30, L, 06, n and the name octets.
std::size_t put_binding_head(const std::uint8_t* oid, std::size_t n, std::size_t value_len, std::uint8_t* msg,
                             std::size_t cap, std::size_t pos) {
  std::size_t body = 1 + ber_length_size(n) + n + 1 + ber_length_size(value_len) + value_len;
  if (pos >= cap) return 0;
  msg[pos++] = kTagSequence;
  std::size_t k = write_ber_length(body, msg + pos, cap - pos);
  if (k == 0) return 0;
  return put_tlv(kTagObjectId, oid, n, msg, cap, pos + k);
}

std::size_t entry_length(const SnmpArgVector& argv, int i) {
  // Stops at the entry size, so an entry without a terminator is not read past its end.
  return strnlen(argv.entry[i], kSnmpArgSize);
}

bool entry_is(const SnmpArgVector& argv, int i, const char* text) {
  return std::strncmp(argv.entry[i], text, kSnmpArgSize) == 0;
}

}  // namespace

TrapOptions scan_trap_options(int argc, const SnmpArgVector& argv) {
  TrapOptions opts;
  int i = 0;
  // For the vector of fill_trap_arguments, "-c" moves i from 0 to 3, where "''" ends the loop and
  // trap_index becomes 4.
  while (i < argc && !entry_is(argv, i, "''")) {
    const char* e = argv.entry[i];
    if (entry_is(argv, i, "-c")) {
      // The station points into argv, so the result must not outlive the vector. The bound keeps a
      // cut-off "-c" from reading an entry beyond argc.
      if (i + 2 < argc) opts.station = argv.entry[i + 2];
      i += 3;
    } else if (entry_is(argv, i, "-M") || entry_is(argv, i, "-v")) {
      i += 2;
    } else if (e[0] == '-') {
      i += 1;
    } else {
      cons_msg("Invalid argument : %s\n", e);
      i += 1;
    }
  }
  // An option near the end can push i past argc; the result is then argc, which build_trap_message
  // treats as an empty trap name and rejects.
  opts.trap_index = i < argc ? i + 1 : argc;
  return opts;
}

std::size_t add_oid_to_buffer(const char* name, std::size_t value_len, std::uint8_t* msg,
                              std::size_t cap, std::size_t pos) {
  std::uint8_t oid[kMaxOid];
  std::size_t n = get_oid(name, oid, sizeof oid);
  return n == 0 ? 0 : put_binding_head(oid, n, value_len, msg, cap, pos);
}

std::size_t put_oid_binding(const std::uint8_t* oid, std::size_t oid_len, std::uint8_t tag,
                            const std::uint8_t* value, std::size_t len, std::uint8_t* msg, std::size_t cap,
                            std::size_t pos) {
  pos = put_binding_head(oid, oid_len, len, msg, cap, pos);
  return pos == 0 ? 0 : put_tlv(tag, value, len, msg, cap, pos);
}

std::size_t build_trap_message(int argc, const SnmpArgVector& argv, int trap_index,
                               std::uint8_t* msg, std::size_t cap) {
  const char* trap = trap_index < argc ? argv.entry[trap_index] : "";
  const char* sep = std::strstr(trap, "::");
  if (sep == nullptr) {
    cons_msg("Argument in improper format: %s\n", trap);
    return 0;
  }
  if (std::strcmp(sep + 2, kTrapName) != 0) {
    cons_msg("Yol Console SNMP : Undefined MIB Event: %s\n", sep + 2);
    return 0;
  }

  // The bindings are built first: the header lengths depend on their size.
  static_assert(kMaxTrapMessage >= 64 + (kSnmpMaxArgs / 3) * (kSnmpArgSize + 32));
  std::uint8_t vbs[kMaxTrapMessage];
  std::uint8_t identity[kMaxOid];
  std::size_t id_len = trap_identity_oid(identity, sizeof identity);
  std::size_t len = put_binding(kTrapName, kTagObjectId, identity, id_len, vbs, sizeof vbs, 0);
  if (len == 0) return 0;

  for (int i = trap_index + 1; i + 2 < argc; i += 3) {
    const char* name = argv.entry[i];
    const char* type = argv.entry[i + 1];
    const char* value = argv.entry[i + 2];
    const char* name_sep = std::strstr(name, "::");
    if (name_sep == nullptr) {
      cons_msg("Yol Console SNMP : Argument in improper format: %s\n", name);
      continue;
    }
    std::size_t next = 0;
    if (std::strcmp(type, "i") == 0) {
      std::uint8_t num[8];
      std::size_t n = encode_ber_integer(std::strtoll(value, nullptr, 10), num, sizeof num);
      next = put_binding(name_sep + 2, kTagInteger, num, n, vbs, sizeof vbs, len);
    } else if (std::strcmp(type, "s") == 0) {
      next = put_binding(name_sep + 2, kTagOctetString,
                         reinterpret_cast<const std::uint8_t*>(value), entry_length(argv, i + 2),
                         vbs, sizeof vbs, len);
    } else {
      cons_msg("Yol Console SNMP : Argument in improper format: %s\n", type);
      continue;
    }
    if (next == 0) return 0;
    len = next;
  }

  return wrap_trap_bindings(vbs, len, msg, cap);
}

std::size_t wrap_trap_bindings(const std::uint8_t* vbs, std::size_t len, std::uint8_t* msg, std::size_t cap) {
  const std::uint8_t pdu_head[] = {kTagInteger, 0x02, kTrapRequestId >> 8, kTrapRequestId & 0xFF,
                                   kTagInteger, 0x01, 0x00, kTagInteger, 0x01, 0x00};
  std::size_t vbs_total = 1 + header_length_size(len) + len;
  std::size_t pdu_len = sizeof pdu_head + vbs_total;
  std::size_t msg_len = 3 + 2 + sizeof kCommunity + 1 + header_length_size(pdu_len) + pdu_len;

  std::size_t pos = put_header(kTagSequence, msg_len, msg, cap, 0);
  const std::uint8_t version = 1;
  if (pos != 0) pos = put_tlv(kTagInteger, &version, 1, msg, cap, pos);
  if (pos != 0) pos = put_tlv(kTagOctetString, kCommunity, sizeof kCommunity, msg, cap, pos);
  if (pos != 0) pos = put_header(kTagTrapPdu, pdu_len, msg, cap, pos);
  if (pos != 0 && cap - pos >= sizeof pdu_head) {
    std::memcpy(msg + pos, pdu_head, sizeof pdu_head);
    pos += sizeof pdu_head;
  } else {
    return 0;
  }
  pos = put_header(kTagSequence, len, msg, cap, pos);
  if (pos == 0 || cap - pos < len) return 0;
  std::memcpy(msg + pos, vbs, len);
  return pos + len;
}

int yol_send_snmp(int argc, const SnmpArgVector& argv) {
  if (argc <= 1) {
    cons_msg("Invalid number of arguments: %d\n", argc);
    return 0;
  }
  if (argc > static_cast<int>(kSnmpMaxArgs)) argc = static_cast<int>(kSnmpMaxArgs);

  TrapOptions opts = scan_trap_options(argc, argv);
  TrapDestination to;
  if (!trap_destination(opts.station, &to)) return 0;
  std::uint8_t msg[kMaxTrapMessage];
  std::size_t size = build_trap_message(argc, argv, opts.trap_index, msg, sizeof msg);
  if (size == 0) return 0;
  return send_trap(to, msg, size);
}

bool trap_destination(const char* station, TrapDestination* to) {
  if (!resolve_ipv4(station, kTrapPort, &to->station)) {
    cons_msg("Yol Console SNMP :: Invalid SNMP host : %s\n", station);
    return false;
  }
  to->sock = shared_udp_socket();
  if (to->sock < 0) {
    yolconsperror("socket call failed");
    return false;
  }
  return true;
}

int send_trap(const TrapDestination& to, const std::uint8_t* msg, std::size_t size) {
  ssize_t sent = send_datagram(to.sock, msg, size, to.station);
  if (sent < 0) {
    yolconsperror("sendto failed");
    return 0;
  }
  return static_cast<int>(sent);
}

}  // namespace velmira::trap
