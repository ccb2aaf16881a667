// The service and SID names derived from a Java-side connect string, into
// exact-size fields whose capacities the first byte picks.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz_util.h"
#include "velmira/xtier/connect_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t service_cap = 1 + (data[0] & 0x0f) * 17;
  const std::size_t sid_cap = 1 + (data[0] >> 4) * 17;
  std::string connect = velmira::fuzz::as_text(data + 1, size - 1);
  std::unique_ptr<char[]> service(new char[service_cap]);
  std::unique_ptr<char[]> sid(new char[sid_cap]);
  velmira::xtier::derive_db_names(connect.c_str(), service.get(), service_cap, sid.get(), sid_cap);
  if (strnlen(service.get(), service_cap) >= service_cap) __builtin_trap();
  if (strnlen(sid.get(), sid_cap) >= sid_cap) __builtin_trap();
  if (service[0] != '\0' && sid[0] != '\0') __builtin_trap();  // one field is taken, never both
  return 0;
}
