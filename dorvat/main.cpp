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
  dorvat::SessionOptions session;
  session.cons_host = opts.yolconshost;
  session.cons_port = opts.yolconsport;
  session.retry = opts.yolconsretry;
  session.timeout = opts.yolconstimeout;
  session.vendor = opts.vendor;
  session.vendor_version = opts.vendor_version;
  session.jvm_id = opts.yoljvmid;
  session.os_name = opts.os_name;
  session.max_backoff = opts.yolmaxbackoff;
  session.log_level = opts.yolloglevel;
  session.keepalive_timeout = opts.yolkeepalivetimeout;
  session.secure = opts.yolsecurecommunication;
  session.wallet_location = opts.yolwalletlocation;
  session.wallet_password = opts.yolwalletpassword;
  session.wallet_password_cap = sizeof opts.yolwalletpassword;
  return dorvat::DB_Agent_Connect(session);
}
