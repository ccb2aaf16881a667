// YOLEVENTTRAP-MIB object identifiers and the alarm event types.
#include "velmira/trap/mib.h"

#include <cstring>
#include <iterator>

#include "velmira/trap/ber.h"

namespace velmira::trap {

namespace {

// Maps the names of the trap and its event objects to encoded object identifiers, and sorts alarm
// descriptions into types. Identifiers are kept as arc tables and encoded by oid_to_binary on each
// call, so a result of 0 means the buffer was too small.
constexpr std::uint32_t kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr std::uint32_t kTrapIdentity[] = {1, 3, 6, 1, 4, 1, 123456, 1, 0, 1};

// Objects live under 1.3.6.1.4.1.123456.2; suffix holds the arcs below it.
struct MibObject {
  const char* name;
  std::uint32_t suffix[2];
  // How many suffix arcs count: with 1 the trailing 0 is mere filler, while yolEventId.0 uses both
  // and ends in 7.0.
  std::size_t suffix_count;
};

constexpr MibObject kObjects[] = {
    {"yolEventId.0", {7, 0}, 2},      {"yolEventSeverity", {1, 0}, 1},
    {"yolEventTimestamp", {2, 0}, 1}, {"yolEventType", {3, 0}, 1},
    {"yolEventDescription", {4, 0}, 1}, {"yolEventJvmHost", {5, 0}, 1},
    {"yolEventJvmId", {6, 0}, 1},
};

constexpr std::uint32_t kObjectBase[] = {1, 3, 6, 1, 4, 1, 123456, 2};

struct EventType {
  const char* prefix;
  char digit;
};

// Order matters: a description is given the first prefix it starts with.
constexpr EventType kEventTypes[] = {
    {"CPU", '1'}, {"Heap", '2'}, {"Run", '3'}, {"DB", '4'}, {"Lock", '5'},
};

}  // namespace

std::size_t get_oid(const char* name, std::uint8_t* out, std::size_t outlen) {
  if (name != nullptr && std::strcmp(name, kTrapName) == 0)
    return oid_to_binary(kSnmpTrapOid, std::size(kSnmpTrapOid), out, outlen);

  // Room for the base and the longest suffix, two arcs; a longer suffix needs a larger array.
  std::uint32_t arcs[std::size(kObjectBase) + 2];
  std::size_t count = std::size(kObjectBase);
  std::memcpy(arcs, kObjectBase, sizeof kObjectBase);
  for (const MibObject& obj : kObjects) {
    if (name != nullptr && std::strcmp(name, obj.name) == 0) {
      for (std::size_t i = 0; i < obj.suffix_count; ++i) arcs[count++] = obj.suffix[i];
      break;
    }
  }
  // A null or unknown name adds no suffix, so the base itself is encoded (nine octets) and the
  // result is not 0.
  return oid_to_binary(arcs, count, out, outlen);
}

std::size_t trap_identity_oid(std::uint8_t* out, std::size_t outlen) {
  return oid_to_binary(kTrapIdentity, std::size(kTrapIdentity), out, outlen);
}

char event_type_digit(const char* description) {
  if (description != nullptr) {
    for (const EventType& t : kEventTypes) {
      // Compares only the prefix, with case: "CPU load" gives '1', while "cpu load" matches
      // nothing and ends as '6'.
      if (std::strncmp(description, t.prefix, std::strlen(t.prefix)) == 0) return t.digit;
    }
  }
  return '6';
}

}  // namespace velmira::trap
