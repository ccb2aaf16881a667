// Start-up options of the DB agent: the name=value command line, the
// usage text and the values handed to the console session.
//
// Called by the main thread only, before the session starts.
#pragma once

#include <cstddef>

namespace dorvat {

constexpr std::size_t kHostCap = 128;            // 127 characters
constexpr std::size_t kJvmIdCap = 128;           // 127 characters
constexpr std::size_t kWalletLocationCap = 2000; // 1,999 characters
constexpr std::size_t kWalletPasswordCap = 50;   // 49 characters
constexpr std::size_t kVersionCap = 128;         // 127 characters
constexpr std::size_t kOsNameCap = 128;          // 127 characters

// Every text field is NUL-terminated; a value longer than its field is cut
// at the field's capacity.
struct StartupOptions {
  char yolconshost[kHostCap];
  int yolconsport;
  int yolconsretry;
  int yolconstimeout;
  char yoljvmid[kJvmIdCap];
  int yolmaxbackoff;
  int yolloglevel;
  int yolkeepalivetimeout;
  int yolsecurecommunication;
  char yolwalletlocation[kWalletLocationCap];
  char yolwalletpassword[kWalletPasswordCap];  // never printed
  char vendor[16];
  char vendor_version[kVersionCap];
  char os_name[kOsNameCap];
};

extern const char kUsageText[];

// What --help prints: every option with its meaning and default.
extern const char kHelpText[];

// The exit status for a mistake on the command line.
constexpr int kUsageError = 2;

// Fills opts with the defaults. The agent id is LOGNAME, else the login
// name of the effective user, else "N-A". os_name is left for
// read_os_name().
void set_default_options(StartupOptions& opts);

// The first line printed by "uname -sr", at most 127 characters, without
// its line end; "N-A" when the command cannot be started.
void read_os_name(char* dst, std::size_t cap);

// Applies the arguments in order, a later one overriding an earlier one.
// Stops at the first argument that is malformed, names no option or gives
// an integer option a value that is not a decimal int: reports it in one
// message naming the argument and returns false. True when all applied.
bool parse_options(int argc, const char* const* argv, StartupOptions& opts);

}  // namespace dorvat
