// The trap sender's argument vector and the message built from it. The
// first byte chooses the source: even, an alarm's texts (the input's
// NUL-separated parts: station, description, JVM host, JVM id, date);
// odd, a whole vector of the input's lines (at most 50). The message must
// be well-formed BER of the size reported, inside the given room.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/ber_reader.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/unit/support/text_split.h"
#include "velmira/trap/ber.h"
#include "velmira/trap/snmp_args.h"
#include "velmira/trap/snmp_trap.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"

using namespace velmira;
using namespace velmira::trap;
using velmira::testing::split;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yolloglevel.store(0);
  if (size < 2) return 0;
  const bool whole_vector = (data[0] & 1) != 0;
  // The room: the largest message, or one the second byte makes smaller.
  const std::size_t cap = data[1] == 0xFF ? kMaxTrapMessage : 32 + static_cast<std::size_t>(data[1]) * 16;
  std::string text = fuzz::as_text(data + 2, size - 2);

  auto v = std::make_unique<SnmpArgVector>();
  int argc;
  if (whole_vector) {
    std::vector<std::string> lines = split(text, '\n');
    argc = 0;
    for (const std::string& l : lines) {
      if (argc == static_cast<int>(kSnmpMaxArgs)) break;
      copy_text(v->entry[argc++], l.c_str());
    }
  } else {
    std::vector<std::string> parts = split(text, '\0');
    parts.resize(5);
    AlarmTexts alarm{parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), parts[3].c_str(),
                     parts[4].c_str()};
    argc = fill_trap_arguments(*v, alarm);
    if (argc != kTrapArgCount) __builtin_trap();
  }

  TrapOptions opts = scan_trap_options(argc, *v);
  if (opts.trap_index < 0 || opts.trap_index > argc || opts.station == nullptr) __builtin_trap();
  std::unique_ptr<std::uint8_t[]> msg(new std::uint8_t[cap]);
  std::size_t n = build_trap_message(argc, *v, opts.trap_index, msg.get(), cap);
  if (n > cap) __builtin_trap();
  if (n > 0) {
    // One SEQUENCE that spans the message exactly, well formed inside.
    std::size_t len = 0;
    std::size_t l = fuzz::read_ber_length(msg.get() + 1, msg.get() + n, &len);
    if (msg[0] != kTagSequence || l == 0 || 1 + l + len != n) __builtin_trap();
    if (!fuzz::ber_well_formed(msg.get(), msg.get() + n)) __builtin_trap();
  }
  return 0;
}
