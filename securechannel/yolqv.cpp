// The TLS set-up: OpenSSL, the wallet and the process's TLS context.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "securechannel/qv_log.h"
#include "securechannel/yolqv.h"
#include "securechannel/yolqv_setup.h"

namespace securechannel {

std::mutex qv_lock;
int qv_env = 0;
Wallet wallet;
QvCredential cred;
SSL_CTX* qvos_ctx = nullptr;
QvConf conf;
int qv_role = kQvServer;
int qv_setup_error = kQvNotSetUp;

const char* const* cipher_string = nullptr;
int cipher_count = 0;

namespace {

// Room for four full records: a large answer comes in a quarter of the
// receive calls.
constexpr long kQvReadAhead = 4 * (16384 + 256);

// Resumed sessions are accepted only within this context: a server that
// verifies client certificates refuses every resumption without one.
constexpr unsigned char kSessionIdContext[] = "velmira agent link";

int tls_reason(int fallback) {
  unsigned long e = ERR_peek_last_error();
  int r = e != 0 ? ERR_GET_REASON(e) : 0;
  return r != 0 ? r : fallback;
}

// Restricts ctx to the known suites among names. TLS 1.3 suites and the
// suites of older versions are set apart; a version left without suites is
// switched off. kQvBadCiphers when no name is known.
int set_suites(SSL_CTX* ctx, const char* const* names, int count) {
  std::string tls13;
  std::string older;
  for (int i = 0; i < count; ++i) {
    const char* n = names[i];
    if (n == nullptr || *n == '\0' || std::strchr(n, ':') != nullptr) continue;
    if (SSL_CTX_set_ciphersuites(ctx, n) == 1) {
      tls13 += tls13.empty() ? "" : ":";
      tls13 += n;
    } else if (SSL_CTX_set_cipher_list(ctx, n) == 1) {
      older += older.empty() ? "" : ":";
      older += n;
    }
  }
  ERR_clear_error();
  if (tls13.empty() && older.empty()) {
    qv_msg("Yol Communication : map cipher error : %d\n", kQvBadCiphers);
    qv_msg("Bad cipher(s) found.  Please check the ciphers specified:\n");
    for (int i = 0; i < count; ++i) qv_out(" %s\n", names[i] != nullptr ? names[i] : "");
    return kQvBadCiphers;
  }
  int ok = SSL_CTX_set_ciphersuites(ctx, tls13.c_str());
  if (ok == 1) {
    if (older.empty())
      ok = SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    else
      ok = SSL_CTX_set_cipher_list(ctx, older.c_str());
  }
  if (ok == 1 && tls13.empty()) ok = SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  if (ok != 1) {
    int rc = tls_reason(EINVAL);
    qv_msg("Yol : qvosSetCipherSuite error : %d\n", rc);
    qv_tls_detail();
    return rc;
  }
  return 0;
}

// Replaces the groups of ctx, and with them the machine's configured list,
// by groups. kQvBadGroups when OpenSSL does not know one of them.
int set_groups(SSL_CTX* ctx, const char* groups) {
  if (groups == nullptr) groups = kQvDefaultGroups;
  if (*groups != '\0' && SSL_CTX_set1_groups_list(ctx, groups) == 1) return 0;
  ERR_clear_error();
  qv_msg("Yol Communication : TLS: key-exchange groups refused: %s\n", groups);
  return kQvBadGroups;
}

// The wallet's CAs (and CRLs) become the only trust of ctx.
int set_trust(SSL_CTX* ctx, const Wallet& w, int role) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (int i = 0; i < sk_X509_num(w.cas); ++i) {
    X509* ca = sk_X509_value(w.cas, i);
    if (X509_STORE_add_cert(store, ca) != 1) return tls_reason(EINVAL);
    if (role == kQvServer && SSL_CTX_add_client_CA(ctx, ca) != 1) return tls_reason(EINVAL);
  }
  if (w.crls != nullptr) {
    for (int i = 0; i < sk_X509_CRL_num(w.crls); ++i)
      if (X509_STORE_add_crl(store, sk_X509_CRL_value(w.crls, i)) != 1) return tls_reason(EINVAL);
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
  }
  if (role == kQvServer) {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    if (SSL_CTX_set_session_id_context(ctx, kSessionIdContext, sizeof kSessionIdContext - 1) != 1)
      return tls_reason(EINVAL);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }
  return 0;
}

}  // namespace

int Yolsetup_qv(int trace_level) {
  qv_msg("Yol Communication : Setting up qv env\n");
  int rc = 0;
  if (trace_level != 0) {
    rc = EINVAL;
  } else if (OPENSSL_init_ssl(0, nullptr) != 1) {
    rc = tls_reason(EINVAL);
  }
  if (rc != 0) {
    qv_msg("Yol : qvos_Initialize error : %d \n", rc);
    qv_tls_detail();
    return rc;
  }
  qv_msg("Yol Communication : Initial setup_qv done\n");
  return 0;
}

int Yolsetup_auth(QvCredential* c, Wallet* w, const char* wallet_location, const char* wallet_password,
                  int persona_index, int role) {
  *c = QvCredential{};
  c->auth_type = kQvAuthType;
  const WalletStatus opened = wallet_open(wallet_location, wallet_password, w);
  int rc = opened.code();
  if (!opened.ok()) {
    qv_msg("Yol Communication : Open wallet error : %d\n", rc);
    if (role == kQvClient) {
      qv_msg("Yol Communication : Exiting as wallet authentication failed\n");
      std::exit(1);
    }
    return rc;
  }
  if (persona_index != 0 || X509_check_private_key(w->cert, w->key) != 1) {
    rc = persona_index != 0 ? EINVAL : tls_reason(EINVAL);
    qv_msg("Yol Communication : Open persona error : %d\n", rc);
    qv_tls_detail();
    wallet_free(w);
    return rc;
  }
  c->cert = w->cert;
  c->key = w->key;
  return 0;
}

int Yolsetup_ssl(SSL_CTX** ctx_out, QvConf* cf, const QvCredential& c, const Wallet& w,
                 const char* const* ciphers, int count, int role, int version, const char* groups) {
  *ctx_out = nullptr;
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(role == kQvServer ? TLS_server_method() : TLS_client_method());
  if (ctx == nullptr) {
    int rc = tls_reason(ENOMEM);
    qv_msg("Yol Communication : zos_Get_Ctx error : %d\n", rc);
    qv_tls_detail();
    return rc;
  }
  qv_msg(role == kQvServer ? "Yol Communication : Initializing Server\n" : "Yol Communication : Initializing Client\n");
  cf->role_code = role == kQvServer ? kQvRoleCodeServer : kQvRoleCodeClient;
  cf->version = version;

  int rc = 0;
  if (SSL_CTX_set_min_proto_version(ctx, version) != 1) {
    rc = tls_reason(EINVAL);
    qv_msg("Yol Communication : qvos_Configure error : %d\n", rc);
  } else {
    // A write is completed by the caller from where a partial one ended.
    // An idle connection gives its buffers back: a console holds thousands.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                              SSL_MODE_RELEASE_BUFFERS);
    // A renegotiation would make a read write and a write read; neither
    // side asks for one.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    // A read takes in as many records as the socket holds, up to the
    // buffer, instead of a header and a body per record.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kQvReadAhead);
    if (SSL_CTX_use_certificate(ctx, c.cert) != 1 || SSL_CTX_use_PrivateKey(ctx, c.key) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1 || (rc = set_trust(ctx, w, role)) != 0) {
      if (rc == 0) rc = tls_reason(EINVAL);
      qv_msg("Yol Communication : qvosSetCredential error : %d\n", rc);
    } else if ((rc = set_groups(ctx, groups)) == 0 && count > 0) {
      rc = set_suites(ctx, ciphers, count);
    }
  }
  if (rc != 0) {
    qv_tls_detail();
    SSL_CTX_free(ctx);
    return rc;
  }
  *ctx_out = ctx;
  return 0;
}

int YolInitializeAllQvStuff(const char* wallet_location, const char* wallet_password, int role,
                            const char* groups) {
  Wallet w;
  QvCredential c;
  QvConf cf;
  SSL_CTX* ctx = nullptr;

  int rc = Yolsetup_qv(0);
  const bool env_ok = rc == 0;
  if (rc != 0) {
    qv_msg("Yol Communication : setup_qv failed");
  } else {
    qv_msg("Yol Communication : setup_qv passed\n");
    rc = Yolsetup_auth(&c, &w, wallet_location, wallet_password, 0, role);
    if (rc != 0) {
      qv_msg("Yol Communication : setup_auth failed %d\n", rc);
    } else {
      qv_msg("Yol Communication : setup_auth passed %d\n", 0);
      rc = Yolsetup_ssl(&ctx, &cf, c, w, cipher_string, cipher_count, role, kQvVersion, groups);
      if (rc != 0)
        qv_msg("Yol Communication : setup_ssl failed %d\n", rc);
      else
        qv_msg("Yol Communication : setup_sslh passed\n");
    }
  }

  std::lock_guard<std::mutex> hold(qv_lock);
  if (env_ok) qv_env = 1;
  SSL_CTX_free(qvos_ctx);
  wallet_free(&wallet);
  qvos_ctx = ctx;
  wallet = w;
  cred = c;
  conf = cf;
  qv_role = role;
  qv_setup_error = rc;
  if (rc != 0) {
    // Whatever opened before the failure is not kept.
    wallet_free(&wallet);
    cred = QvCredential{};
  }
  return rc;
}

}  // namespace securechannel
