// Parsing of the name=value options.
#include "dorvat/options.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvat/log.h"
#include "base/bounded_text.h"
#include "base/int_text.h"
#include "base/registration_format.h"

namespace dorvat {

const char kUsageText[] =
    " Usage : dorvat <Options>\nOptions :\n yolconshost=<Host>\n yolconsport=<Port>\n"
    " yolconsretry=<Retry>\n yolconstimeout=<TimeOut>\n yoljvmid=<JvmID>\n"
    " yolmaxbackoff=<MaxBackOff>\n yolloglevel=<LogLevel>\n"
    " yolkeepalivetimeout=(KeepAliveTimeOut)\n yolsecurecommunication=(Securecommunication)\n"
    " yolwalletlocation=(walletLocation)\n yolwalletpassword=(walletPassword)\n";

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
  std::size_t room = cap < sizeof line ? cap : sizeof line;
  if (std::fgets(line, static_cast<int>(room), p) == nullptr) line[0] = '\0';
  pclose(p);
  std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
  velmira::copy_text(dst, cap, line);
}

namespace {

enum class Kind { kText, kInt };

struct OptionField {
  const char* name;
  Kind kind;
  std::size_t offset;
  std::size_t cap;
};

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

void parse_options(int argc, const char* const* argv, StartupOptions& opts) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* eq = std::strchr(arg, '=');
    if (eq == nullptr || eq[1] == '\0') {
      dv_msg("\tInvalid argument format : %s\n\tType dorvat help for valid format\n", arg);
      continue;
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
      continue;
    }
    char* base = reinterpret_cast<char*>(&opts) + field->offset;
    if (field->kind == Kind::kText) {
      velmira::copy_text(base, field->cap, value);
    } else {
      int v = velmira::int_from_text(value);
      std::memcpy(base, &v, sizeof v);
    }
  }
}

}  // namespace dorvat
