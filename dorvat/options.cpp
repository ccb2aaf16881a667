// Parsing of the name=value options.
#include "dorvat/options.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvat/log.h"
#include "base/bounded_text.h"
#include "base/registration_format.h"

namespace dorvat {

// Fills the options with defaults, then overwrites single fields from name=value arguments. A
// table maps each name to its kind, offset and capacity, so one loop stores every option. Defaults
// must be set before parsing, since fields not named on the command line are left untouched.
const char kUsageText[] =
    " Usage : dorvat <Options>\nOptions :\n yolconshost=<Host>\n yolconsport=<Port>\n"
    " yolconsretry=<Retry>\n yolconstimeout=<TimeOut>\n yoljvmid=<JvmID>\n"
    " yolmaxbackoff=<MaxBackOff>\n yolloglevel=<LogLevel>\n"
    " yolkeepalivetimeout=(KeepAliveTimeOut)\n yolsecurecommunication=(Securecommunication)\n"
    " yolwalletlocation=(walletLocation)\n yolwalletpassword=(walletPassword)\n";

const char kHelpText[] =
    "Usage: dorvat [name=value]...\n"
    "       dorvat --help | --version\n"
    "The DB agent: registers with the console's agent listener and answers its\n"
    "cross-tier requests from /proc. Options, name=value, in any order (a later\n"
    "one overrides an earlier one):\n"
    "  yolconshost=HOST             the console's host name or address (default 127.0.0.1)\n"
    "  yolconsport=PORT             the console's agent listener port (default 3600)\n"
    "  yolconsretry=SECONDS         wait before connecting again after a lost link;\n"
    "                               0 ends dorvat after the first session (default 30)\n"
    "  yolconstimeout=SECONDS       time allowed for one request; 0 means 5000 (default 300)\n"
    "  yoljvmid=ID                  the agent id in the registration (default $LOGNAME)\n"
    "  yolmaxbackoff=N              shown at start-up, no other effect (default 10)\n"
    "  yolloglevel=N                diagnostics on standard error, more when higher (default 3)\n"
    "  yolkeepalivetimeout=SECONDS  console silence after which the link is rebuilt\n"
    "                               (default 1800)\n"
    "  yolsecurecommunication=N     1: TLS with the wallet; dorvat refuses to start\n"
    "                               with 0 (default 0)\n"
    "  yolwalletlocation=file:DIR   the folder of the agent's wallet (default none)\n"
    "  yolwalletpassword=PASSWORD   the wallet's password (default none: read from the\n"
    "                               first line of standard input, which keeps it off\n"
    "                               the command line)\n"
    "Numbers are decimal. Exit status: 0 after --help, --version or a session that\n"
    "ends with yolconsretry=0; 1 when it cannot start; 2 for a mistake in the options.\n";

void set_default_options(StartupOptions& o) {
  std::memset(&o, 0, sizeof o);
  velmira::copy_text(o.yolconshost, "127.0.0.1");
  o.yolconsport = 3600;
  o.yolconsretry = 30;
  o.yolconstimeout = 300;
  const char* logname = std::getenv("LOGNAME");
  if (logname == nullptr || logname[0] == '\0') {
    const passwd* pw = getpwuid(geteuid());
    logname = pw != nullptr ? pw->pw_name : "N-A";
  }
  velmira::copy_text(o.yoljvmid, logname);
  o.yolmaxbackoff = 10;
  o.yolloglevel = 3;
  o.yolkeepalivetimeout = 1800;
  o.yolsecurecommunication = 0;
  velmira::copy_text(o.vendor, velmira::kDbAgentVendor);
  velmira::copy_text(o.vendor_version, "Zarnek-Pell5q");
  velmira::copy_text(o.os_name, "N-A");
}

void read_os_name(char* dst, std::size_t cap) {
  FILE* p = popen("uname -sr", "r");
  if (p == nullptr) {
    velmira::copy_text(dst, cap, "N-A");
    return;
  }
  char line[kOsNameCap] = "";
  // Bounds the read by the smaller buffer, so a short dst gets a shortened name.
  std::size_t room = cap < sizeof line ? cap : sizeof line;
  // A command that starts but prints nothing gives empty text, not "N-A".
  if (std::fgets(line, static_cast<int>(room), p) == nullptr) line[0] = '\0';
  pclose(p);
  std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
  velmira::copy_text(dst, cap, line);
}

namespace {

enum class Kind { kText, kInt };

// Locates one field inside StartupOptions; cap matters for text only and is 0 for integers.
struct OptionField {
  const char* name;
  Kind kind;
  std::size_t offset;
  std::size_t cap;
};

// The option name is the member's own name turned into text, so renaming a member also renames its
// command-line option.
#define DV_TEXT(f) {#f, Kind::kText, offsetof(StartupOptions, f), sizeof(StartupOptions::f)}
#define DV_INT(f) {#f, Kind::kInt, offsetof(StartupOptions, f), 0}
constexpr OptionField kFields[] = {
    DV_TEXT(yolconshost),     DV_INT(yolconsport),         DV_INT(yolconsretry),
    DV_INT(yolconstimeout),   DV_TEXT(yoljvmid),           DV_INT(yolmaxbackoff),
    DV_INT(yolloglevel),      DV_INT(yolkeepalivetimeout), DV_INT(yolsecurecommunication),
    DV_TEXT(yolwalletlocation), DV_TEXT(yolwalletpassword),
};
#undef DV_TEXT
#undef DV_INT

}  // namespace

namespace {

// The whole text is one decimal int: an optional sign, then digits only.
bool strict_int(const char* text, int& out) {
  const char* p = text;
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  for (const char* q = p; *q != '\0'; ++q) {
    if (*q < '0' || *q > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (errno == ERANGE || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool parse_options(int argc, const char* const* argv, StartupOptions& opts) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* eq = std::strchr(arg, '=');
    if (eq == nullptr || eq[1] == '\0') {
      dv_msg("\tInvalid argument format : %s\n\tType dorvat help for valid format\n", arg);
      return false;
    }
    std::size_t name_len = static_cast<std::size_t>(eq - arg);
    const char* value = eq + 1;
    const OptionField* field = nullptr;
    for (const OptionField& f : kFields) {
      if (std::strlen(f.name) == name_len && std::strncmp(f.name, arg, name_len) == 0) {
        field = &f;
        break;
      }
    }
    if (field == nullptr) {
      char name[256];
      velmira::copy_text_n(name, arg, name_len);
      dv_msg("\tInvalid parameter name %s\n\tType dorvat help for valid options\n", name);
      return false;
    }
    char* base = reinterpret_cast<char*>(&opts) + field->offset;
    if (field->kind == Kind::kText) {
      velmira::copy_text(base, field->cap, value);
    } else {
      int v = 0;
      if (!strict_int(value, v)) {
        dv_msg("\tInvalid number %s for %s\n\tType dorvat help for valid options\n", value, field->name);
        return false;
      }
      std::memcpy(base, &v, sizeof v);
    }
  }
  return true;
}

}  // namespace dorvat
