// dorvat: the DB agent. Parses its options, then runs the console session
// until it gives up.
#include <cstdio>

#include "dorvat/options.h"
#include "dorvat/session.h"
#include "dorvat/startup.h"

int main(int argc, char** argv) {
  static dorvat::StartupOptions opts;
  int status = dorvat::run_startup(argc, argv, stdin, opts);
  dorvat::hide_wallet_password(argc, argv);
  if (status != dorvat::kStartupContinue) return status;
  return dorvat::DB_Agent_Connect(opts.yolconshost, opts.yolconsport, opts.yolconsretry, opts.yolconstimeout,
                                  opts.vendor, opts.vendor_version, opts.yoljvmid, opts.os_name, opts.yolmaxbackoff,
                                  opts.yolloglevel, opts.yolkeepalivetimeout, opts.yolsecurecommunication,
                                  opts.yolwalletlocation, opts.yolwalletpassword, sizeof opts.yolwalletpassword);
}
