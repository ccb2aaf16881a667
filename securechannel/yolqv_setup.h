// The three steps of the TLS set-up and the process-wide TLS state they
// fill. YolInitializeAllQvStuff (securechannel/yolqv.h) runs them in order;
// tests call them one by one.
#pragma once

#include <openssl/ssl.h>

#include <mutex>

#include "securechannel/wallet.h"

namespace securechannel {

constexpr int kQvAuthType = 32;          // the credential's authentication type
constexpr int kQvRoleCodeServer = 1;
constexpr int kQvRoleCodeClient = 2;
constexpr int kQvVersion = TLS1_2_VERSION;  // the lowest protocol version accepted

// The identity a context presents: borrowed from the wallet.
struct QvCredential {
  int auth_type = 0;
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
};

struct QvConf {
  int role_code = 0;  // kQvRoleCodeServer or kQvRoleCodeClient
  int version = 0;    // lowest protocol version
};

// The process-wide state, replaced as a whole by each set-up. Guarded by
// qv_lock; a session takes its own reference to qvos_ctx, so a later
// set-up never pulls the context from under a connection.
extern std::mutex qv_lock;
extern int qv_env;              // 1 once OpenSSL is initialised
extern Wallet wallet;           // the opened wallet
extern QvCredential cred;       // the persona taken from it
extern SSL_CTX* qvos_ctx;       // null unless the last set-up succeeded
extern QvConf conf;
extern int qv_role;             // kQvServer or kQvClient
extern int qv_setup_error;      // 0 after a good set-up; what every handshake fails with otherwise

// The suite names to allow; none: OpenSSL's default secure suites.
extern const char* const* cipher_string;
extern int cipher_count;

// Initialises OpenSSL. trace_level 0 only (no trace is written). 0 or an
// error.
int Yolsetup_qv(int trace_level);

// Opens the wallet into *w and takes its persona (index 0, the only one a
// PKCS#12 wallet holds) into *c. In the client role a wallet that cannot
// be opened ends the process with status 1. 0 or an error.
int Yolsetup_auth(QvCredential* c, Wallet* w, const char* wallet_location, const char* wallet_password,
                  int persona_index, int role);

// Makes the TLS context of role from the credential and the wallet's
// trusted CAs and CRLs into *ctx_out: TLS version at least version, the
// peer's certificate required and verified, the given suites (none: the
// defaults), the key-exchange groups (null: kQvDefaultGroups). A list of
// which no suite is known gives kQvBadCiphers, a group list OpenSSL does
// not take whole kQvBadGroups. 0 or an error; *ctx_out is null on error.
int Yolsetup_ssl(SSL_CTX** ctx_out, QvConf* cf, const QvCredential& c, const Wallet& w,
                 const char* const* ciphers, int count, int role, int version, const char* groups = nullptr);

}  // namespace securechannel
