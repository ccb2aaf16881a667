// The wallets the TLS tests use, made once per test program by
// tools/make-wallets in a private temporary folder, with PEM copies of
// each identity for the openssl peers, and helpers to derive variants (a
// copy with other modes, a CRL revoking given certificates).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace securechannel::testing {

struct TestWallets {
  std::string root;      // the folder make-wallets filled
  std::string password;
  std::string ca_pem;    // the trusted CA certificate

  std::string dir(const std::string& who) const { return root + "/" + who; }       // console, agent, rogue
  std::string cert(const std::string& who) const { return root + "/pem/" + who + ".crt"; }
  std::string key(const std::string& who) const { return root + "/pem/" + who + ".key"; }
};

// Made on first use; the folder is removed when the program ends.
const TestWallets& test_wallets();

// A fresh folder holding a copy of who's wallet.p12 with the given mode.
std::string copy_wallet(const std::string& who, mode_t mode = 0600);

// Writes dir/crl.pem: a CRL of the test CA revoking the certificates in the
// given PEM files (none: a CRL that revokes nothing). False on error.
bool write_crl(const std::string& dir, const std::vector<std::string>& revoked_cert_files);

// A fresh empty folder under the wallets' root.
std::string fresh_dir(const std::string& stem);

}  // namespace securechannel::testing
