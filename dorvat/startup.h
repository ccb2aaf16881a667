// Start-up of the DB agent, from the command line to the hand-off into
// the console session: defaults, options, the wallet password from
// standard input, the banner and the refusal to start without a secure
// configuration.
//
// Main thread only.
#pragma once

#include <cstdio>

#include "dorvat/options.h"

namespace dorvat {

constexpr int kStartupContinue = -1;

// Runs the start-up steps in their order. Returns kStartupContinue when
// the session may start with opts, otherwise the exit status: 0 after
// --help or --version (written to standard output), kUsageError for a
// mistake in the options, 1 for any other refusal. The
// password is read from in only when secure communication is exactly 1
// and no password was given; it is never printed.
int run_startup(int argc, const char* const* argv, std::FILE* in, StartupOptions& opts);

// Overwrites the value of every yolwalletpassword= argument, so that the
// process's command line no longer shows it. After run_startup.
void hide_wallet_password(int argc, char** argv);

}  // namespace dorvat
