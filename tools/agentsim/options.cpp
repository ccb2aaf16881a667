// Reading agentsim's command line.
#include "tools/agentsim/options.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "base/int_text.h"
#include "base/registration_format.h"

namespace agentsim {

namespace {

// Turns the argument vector into an Options value in one left-to-right pass, then checks and
// completes the result. Option names are compared one after another, and a small lambda takes the
// next argument as an option's value, advancing the loop's own index and raising a shared flag
// when the arguments run out. Fields are written as their options are met, so a false return can
// leave the caller's value partly filled.
struct ModeName {
  const char* name;
  Mode mode;
};

constexpr ModeName kModes[] = {
    {"normal", Mode::kNormal},        {"silent", Mode::kSilent},   {"close", Mode::kCloseMidAnswer},
    {"reset", Mode::kResetMidAnswer}, {"garbage", Mode::kGarbage}, {"slow", Mode::kSlow},
    {"overlong", Mode::kOverlong},
};

}  // namespace

bool parse_options(int argc, const char* const* argv, Options* out) {
  Options& o = *out;
  Registration& reg = o.reg;
  Behaviour& beh = o.beh;
  bool missing = false;
  for (int i = 1; i < argc && !missing; ++i) {
    std::string a = argv[i];
    // Steps i onto the value, so the loop's own ++i then lands on the next option: with --port at
    // index 1, it returns argv[2] and the loop goes on at 3. The value is taken whatever it looks
    // like, so "--answer --echo" answers "--echo".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        missing = true;
        return std::string();
      }
      return argv[++i];
    };
    if (a == "--port")
      o.port = velmira::int_from_text(value());
    else if (a == "--host")
      o.host = value();
    else if (a == "--count")
      o.count = velmira::int_from_text(value());
    else if (a == "--agent-id")
      o.base_id = velmira::int_from_text(value());
    else if (a == "--db")
      reg.db = true;
    else if (a == "--status")
      reg.status = value()[0];
    else if (a == "--pool")
      reg.pool = value();
    else if (a == "--opt")
      reg.opt_level = value();
    else if (a == "--log-level")
      reg.log_level = value();
    else if (a == "--input-args")
      reg.input_args = value();
    else if (a == "--answer")
      beh.answer = value();
    else if (a == "--echo")
      beh.echo = true;
    else if (a == "--slow-ms")
      beh.slow_ms = velmira::int_from_text(value());
    else if (a == "--chunk")
      beh.chunk = std::strtoul(value().c_str(), nullptr, 10);
    else if (a == "--overlong")
      beh.overlong_bytes = std::strtoul(value().c_str(), nullptr, 10);
    else if (a == "--notice")
      o.notice = value();
    else if (a == "--seconds")
      o.seconds = velmira::int_from_text(value());
    else if (a == "--print")
      o.print = true;
    else if (a == "--wallet")
      o.wallet = value();
    else if (a == "--answer-for") {
      // Two statements fix the order in which the arguments are taken; inside one call the
      // evaluation order would be unspecified.
      std::string word = value();
      std::string text = value();
      if (!missing) beh.answers_for.emplace_back(word, text);
    } else if (a == "--heap-dump") {
      beh.heap_dump_command = value();
      o.dump_on_request = true;
    } else if (a == "--notice-delay-ms")
      beh.notice_delay_ms = velmira::int_from_text(value());
    else if (a == "--db-port")
      o.db_port = velmira::int_from_text(value());
    else if (a == "--db-conns")
      o.db_conns = velmira::int_from_text(value());
    else if (a == "--mode") {
      const std::string m = value();
      const auto* named =
          std::find_if(std::begin(kModes), std::end(kModes), [&](const ModeName& n) { return m == n.name; });
      if (missing) break;
      if (named == std::end(kModes)) return false;
      beh.mode = named->mode;
    } else
      return false;
  }
  if (missing) return false;
  // The port defaults to 0, so leaving out --port fails here.
  if (o.port <= 0 || o.count <= 0 || o.db_conns <= 0) return false;
  // Copied only when given, so that an absent --notice keeps the text beh already holds.
  if (!o.notice.empty()) beh.heap_notice_text = o.notice;
  if (reg.db) reg.vendor = velmira::kDbAgentVendor;
  return true;
}

}  // namespace agentsim
