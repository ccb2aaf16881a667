// Test helpers for trap messages: a vector for one alarm and a small BER
// reader that checks every length nests exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmira/trap/snmp_args.h"

namespace velmira::testing {

using Bytes = std::vector<std::uint8_t>;

inline int alarm_vector(trap::SnmpArgVector& v, const char* station, const char* description,
                        const char* jvm_host = "app1", const char* jvm_id = "jvm-7",
                        const char* date = "07-Mar-2026") {
  return fill_trap_arguments(v, {station, description, jvm_host, jvm_id, date});
}

// One decoded TLV.
struct Tlv {
  std::uint8_t tag = 0;
  Bytes value;
};

// Reads one TLV at pos (definite lengths only) and advances pos; false
// when the length runs past end.
inline bool read_tlv(const Bytes& b, std::size_t& pos, std::size_t end, Tlv& out) {
  if (pos + 2 > end) return false;
  out.tag = b[pos++];
  std::size_t len = b[pos++];
  if (len & 0x80) {
    std::size_t octets = len & 0x7F;
    if (octets == 0 || octets > 4 || pos + octets > end) return false;
    len = 0;
    for (std::size_t i = 0; i < octets; ++i) len = len << 8 | b[pos++];
  }
  if (len > end - pos) return false;
  out.value.assign(b.begin() + pos, b.begin() + pos + len);
  pos += len;
  return true;
}

// Reads every TLV inside a constructed value; false unless they fill it exactly.
inline bool read_all(const Bytes& b, std::vector<Tlv>& out) {
  std::size_t pos = 0;
  while (pos < b.size()) {
    Tlv t;
    if (!read_tlv(b, pos, b.size(), t)) return false;
    out.push_back(t);
  }
  return true;
}

// A decoded trap: the PDU's three integers and the bindings (name, tag, value).
struct DecodedTrap {
  bool ok = false;
  Bytes version, community;
  std::vector<Tlv> pdu_fields;
  struct Binding {
    Bytes name;
    Tlv value;
  };
  std::vector<Binding> bindings;
};

inline DecodedTrap decode_trap(const Bytes& msg) {
  DecodedTrap d;
  std::size_t pos = 0;
  Tlv top;
  if (!read_tlv(msg, pos, msg.size(), top) || pos != msg.size() || top.tag != 0x30) return d;
  std::vector<Tlv> parts;
  if (!read_all(top.value, parts) || parts.size() != 3 || parts[2].tag != 0xA7) return d;
  d.version = parts[0].value;
  d.community = parts[1].value;
  if (!read_all(parts[2].value, d.pdu_fields) || d.pdu_fields.size() != 4 ||
      d.pdu_fields[3].tag != 0x30)
    return d;
  std::vector<Tlv> vbs;
  if (!read_all(d.pdu_fields[3].value, vbs)) return d;
  for (const Tlv& vb : vbs) {
    std::vector<Tlv> nv;
    if (vb.tag != 0x30 || !read_all(vb.value, nv) || nv.size() != 2 || nv[0].tag != 0x06)
      return d;
    d.bindings.push_back({nv[0].value, nv[1]});
  }
  d.ok = true;
  return d;
}

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace velmira::testing
