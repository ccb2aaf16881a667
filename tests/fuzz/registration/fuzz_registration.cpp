// The first message of an agent connection: taken in the pieces that
// "\xfe\xfe" marks, one receive each, as admission takes it, then parsed
// as a registration, a heap-dump notice or (the same bytes) Java's answer
// to the registration.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/first_message.h"
#include "tests/fuzz/fuzz_util.h"
#include "velmira/common/console_messages.h"
#include "base/wire_format.h"
#include "velmira/link/incoming.h"
#include "velmira/link/registration_parse.h"

using namespace velmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yolloglevel.store(0);
  std::string message;
  link::FirstMessage read = fuzz::take_first_message(fuzz::pieces_of(data, size), &message);
  if (read != link::FirstMessage::kRead) return 0;
  // A message taken is bounded, and without its terminator shorter still.
  const bool terminated = message.size() >= kTerminatorLen &&
                          message.compare(message.size() - kTerminatorLen, kTerminatorLen, kTerminator) == 0;
  if (message.size() > (terminated ? link::kFirstMessageLimit : link::kFirstMessageMax)) __builtin_trap();

  // The parsers get the text exactly as long as it is, plus its NUL.
  std::vector<char> text(message.begin(), message.end());
  text.push_back('\0');
  std::size_t len = link::cut_terminator(text.data(), message.size());
  if (len > message.size()) __builtin_trap();

  if (std::strncmp(text.data(), link::kHeapNoticePrefix, sizeof link::kHeapNoticePrefix - 1) == 0) {
    link::HeapNotice n;
    if (link::parse_heap_notice(text.data(), &n)) {
      volatile std::size_t sum = n.vendor.size() + n.version.size() + n.agent_id.size() +
                                 n.os.size() + n.text.size();
      (void)sum;
    }
  } else {
    link::RegistrationMessage m;
    if (link::parse_registration(text.data(), &m) == link::RegistrationParse::kOk) {
      volatile long sum = 0;
      for (std::size_t i = 0; i < link::kRegistrationFields; ++i) {
        for (char ch : m.field[i]) sum = sum + ch;
      }
      sum = sum + m.log_level() + m.max_heap() + m.cpu_count() + m.rmi_port() +
            m.optimization_level() + m.has_addresses() + m.has_input_arguments();
      (void)sum;
    }
  }

  link::ConnectAnswer a = link::parse_connect_answer(std::string_view(text.data(), len));
  if (a.bars < 0 || a.bars > 5) __builtin_trap();
  volatile std::size_t total = 0;
  for (int i = 0; i < a.bars && i < 5; ++i) total = total + a.field[i].size();
  if (a.bars == 4) total = total + a.field[4].size();
  return 0;
}
