// The wallet: a directory, named by its location text with or without the
// "file:" prefix, holding
//   wallet.p12  one PKCS#12 file protected by the wallet password, with the
//               identity's certificate and private key and the trusted CA
//               certificates;
//   crl.pem     optional: CRLs (PEM) of the trusted CAs. When present, a
//               peer whose certificate is revoked is refused, and a peer
//               whose issuer has no CRL in the file is refused too.
// Both files are used only when they are regular files owned by the
// process's user or by root and not writable by group or others: anyone
// can write to a directory such as /tmp, and nobody may plant a trusted CA
// or an old CRL there.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>

#include "securechannel/secret.h"

namespace securechannel {

constexpr char kWalletFile[] = "wallet.p12";
constexpr char kCrlFile[] = "crl.pem";

struct Wallet {
  X509* cert = nullptr;                 // the identity's certificate
  EVP_PKEY* key = nullptr;              // its private key
  STACK_OF(X509)* cas = nullptr;        // trusted CA certificates
  STACK_OF(X509_CRL)* crls = nullptr;   // null when the wallet has no crl.pem
};

// Fills dir (cap bytes) with the directory named by location: the text
// after a leading "file:", or the whole text. False when location is empty
// or the result does not fit.
bool wallet_directory(const char* location, char* dir, std::size_t cap);

// What wallet_open found: success, an errno value (a file that cannot be
// used: taken at the failing call, or EPERM, EINVAL, ENOMEM for one that
// fails the checks), or OpenSSL's reason code (a wrong password, damaged
// contents). The two never share a field.
class WalletStatus {
 public:
  static WalletStatus success() { return WalletStatus(0, 0); }
  static WalletStatus system(int err) { return WalletStatus(err, 0); }
  static WalletStatus tls(int reason) { return WalletStatus(0, reason); }

  bool ok() const { return errno_ == 0 && reason_ == 0; }
  // The errno value; 0 unless the failure is the system's.
  int sys_errno() const { return errno_; }
  // OpenSSL's reason code; 0 unless the failure is the TLS library's.
  int tls_reason() const { return reason_; }
  // The one number the set-up's messages and result carry: whichever of the
  // two is set, 0 on success.
  int code() const { return errno_ != 0 ? errno_ : reason_; }

 private:
  WalletStatus(int err, int reason) : errno_(err), reason_(reason) {}
  int errno_;
  int reason_;
};

// Opens the wallet at location with password. On success fills *out; on
// failure writes why, naming the file, and leaves *out empty. The password
// is only read; no copy of it is kept.
WalletStatus wallet_open(const char* location, const char* password, Wallet* out);

// Frees what *w holds and empties it.
void wallet_free(Wallet* w);

}  // namespace securechannel
