// Start-up steps of the DB agent.
#include "dorvat/startup.h"

#include <cstring>

#include "dorvat/log.h"
#include "base/bounded_text.h"
#include "base/version.h"

namespace dorvat {

namespace {

// One line of at most 48 characters, line end removed. False when the
// line is empty or cannot be read.
bool read_password(std::FILE* in, char (&dst)[kWalletPasswordCap]) {
  char line[kWalletPasswordCap - 1] = "";  // 48 characters and the NUL
  // Unbuffered: no copy of the password stays behind in the stream's buffer.
  if (in != nullptr) std::setvbuf(in, nullptr, _IONBF, 0);
  // End of input and a read error are treated like an empty line.
  if (in == nullptr || std::fgets(line, sizeof line, in) == nullptr) line[0] = '\0';
  std::size_t n = std::strlen(line);
  // n drops with the newline, so a bare newline counts as empty: "abc" and a newline go from 4 to
  // 3, a newline alone from 1 to 0.
  if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  velmira::copy_text(dst, line);
  // A plain memset of a local about to go out of use may be dropped by the compiler;
  // explicit_bzero is not.
  explicit_bzero(line, sizeof line);
  return n > 0;
}

}  // namespace

void hide_wallet_password(int argc, char** argv) {
  static constexpr char kName[] = "yolwalletpassword=";
  for (int i = 1; i < argc; ++i) {
    // The length leaves out the NUL, so this compares the prefix and not the whole argument.
    if (std::strncmp(argv[i], kName, sizeof kName - 1) != 0) continue;
    char* value = argv[i] + sizeof kName - 1;
    // Writes into the argument's own memory. strlen is taken before the bytes are cleared, so the
    // full value is covered.
    explicit_bzero(value, std::strlen(value));
  }
}

int run_startup(int argc, const char* const* argv, std::FILE* in, StartupOptions& opts) {
  set_default_options(opts);
  read_os_name(opts.os_name, sizeof opts.os_name);

  // The conventional two come first and start nothing, wherever they stand.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelpText, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("dorvat %s\n", velmira::version_text());
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }

  if (argc == 2 && std::strcmp(argv[1], "help") == 0) {
    dv_msg("%s", kUsageText);
    return 1;
  }

  if (!parse_options(argc, argv, opts)) return kUsageError;

  if (opts.yolsecurecommunication == 1 && opts.yolwalletpassword[0] == '\0') {
    dv_msg("scanning yolwalletpassword....Assuming that user has used :  echo <password> | ./dorvat <usage> \n");
    if (!read_password(in, opts.yolwalletpassword)) {
      dv_msg("Null Password entered\n");
      dv_msg("Exiting\n");
      return 1;
    }
    dv_msg("Password Received\n");
  }

  dv_msg("Starting DB Agent...\n");
  dv_msg("Build number 4624\n");
  dv_msg("DB Agent startup parameters:\n>>Retry %d\n>>LogLevel %d\n>>TimeOut %d\n>>JvmID %s\n"
         ">>MaxBackOff %d\n>>KeepAliveTimeOut %d\n",
         opts.yolconsretry, opts.yolloglevel, opts.yolconstimeout, opts.yoljvmid, opts.yolmaxbackoff,
         opts.yolkeepalivetimeout);

  if (opts.yolsecurecommunication == 0 || opts.yolwalletlocation[0] == '\0' ||
      opts.yolwalletpassword[0] == '\0') {
    dv_msg("DB agent can't start in secure mode, Please make sure that yolsecurecommunication=1\n");
    dv_msg("and yolwalletlocation is valid wallet directory, file:/home/\n");
    dv_msg("and yolwalletpassword is not blank\n");
    dv_msg("%s", kUsageText);
    return 1;
  }
  return kStartupContinue;
}

}  // namespace dorvat
