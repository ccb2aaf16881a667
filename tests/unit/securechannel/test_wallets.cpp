// Test wallets made by tools/make-wallets.
#include "test_wallets.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace securechannel::testing {

namespace {

constexpr char kPassEnv[] = "SC_TEST_WALLET_PASS";

// Set when make() has finished; remove_root() takes the folder's path from it. The object is never
// freed, so the pointer still holds during exit handlers.
TestWallets* made = nullptr;
pid_t maker = 0;  // a death test's child exits too, and must leave the folder

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

void remove_root() {
  if (made != nullptr && ::getpid() == maker) std::filesystem::remove_all(made->root);
}

// Fills the folder in order: the tool writes the wallets, then openssl derives a PEM certificate
// and key from each. A failed mkdtemp, tool run or openssl command aborts the test program.
TestWallets* make() {
  auto* w = new TestWallets;
  char tmpl[] = "/tmp/sc-wallets-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  w->root = tmpl;
  w->password = "wallet-test-pw-5";
  w->ca_pem = w->root + "/ca.pem";
  // The password goes through standard input and the environment only.
  std::string cmd = std::string(MAKE_WALLETS) + " " + w->root + " - >/dev/null";
  FILE* p = popen(cmd.c_str(), "w");
  if (p == nullptr) std::abort();
  std::fprintf(p, "%s\n", w->password.c_str());
  // Closing the pipe ends the tool's input and waits for it to exit, so the wallets exist before
  // the loop reads them.
  if (pclose(p) != 0) std::abort();
  ::setenv(kPassEnv, w->password.c_str(), 1);
  ::mkdir((w->root + "/pem").c_str(), 0700);
  for (const char* who : {"console", "agent", "rogue"}) {
    std::string p12 = w->dir(who) + "/wallet.p12";
    // The first command keeps the identity's own certificate, without the CA's; the second writes
    // the private key unencrypted (-nodes).
    if (!run("openssl pkcs12 -in " + p12 + " -passin env:" + kPassEnv + " -nokeys -clcerts -out " + w->cert(who)) ||
        !run("openssl pkcs12 -in " + p12 + " -passin env:" + kPassEnv + " -nocerts -nodes -out " + w->key(who)))
      std::abort();
  }
  made = w;
  maker = ::getpid();
  // Registered after made and maker are set, since remove_root() reads both.
  std::atexit(remove_root);
  return w;
}

// Null when the file can't be opened or holds no PEM certificate. The caller frees the result.
X509* read_cert(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return c;
}

}  // namespace

const TestWallets& test_wallets() {
  static TestWallets* w = make();
  return *w;
}

std::string fresh_dir(const std::string& stem) {
  static int serial = 0;
  // The counter keeps folders apart when a stem is reused, and apart from the wallet folders
  // themselves: "agent-1" beside "agent".
  std::string d = test_wallets().root + "/" + stem + "-" + std::to_string(++serial);
  ::mkdir(d.c_str(), 0700);
  return d;
}

// Returns the folder, not the file. The mode is set after the copy, so the umask does not alter
// it.
std::string copy_wallet(const std::string& who, mode_t mode) {
  std::string d = fresh_dir(who);
  std::string to = d + "/wallet.p12";
  std::filesystem::copy_file(test_wallets().dir(who) + "/wallet.p12", to);
  ::chmod(to.c_str(), mode);
  return d;
}

// The ok flag carries the first failure forward: later steps are skipped, but control still
// reaches the frees at the end, which accept null.
bool write_crl(const std::string& dir, const std::vector<std::string>& revoked_cert_files) {
  const TestWallets& w = test_wallets();
  X509* ca = read_cert(w.ca_pem);
  FILE* kf = std::fopen((w.root + "/ca/ca.key").c_str(), "r");
  // With a null callback, the last argument is taken as the passphrase string.
  EVP_PKEY* key = kf != nullptr ? PEM_read_PrivateKey(kf, nullptr, nullptr, const_cast<char*>(w.password.c_str())) : nullptr;
  if (kf != nullptr) std::fclose(kf);
  bool ok = ca != nullptr && key != nullptr;
  X509_CRL* crl = X509_CRL_new();
  // Starts 60 seconds back, so the CRL is already valid when a test uses it.
  ASN1_TIME* now = ASN1_TIME_adj(nullptr, std::time(nullptr), 0, -60);
  ASN1_TIME* next = ASN1_TIME_adj(nullptr, std::time(nullptr), 30, 0);
  // Version value 1 means a v2 CRL. The issuer must be the CA's subject name for a verifier to
  // match the two.
  ok = ok && X509_CRL_set_version(crl, 1) == 1 && X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca)) == 1 &&
       X509_CRL_set1_lastUpdate(crl, now) == 1 && X509_CRL_set1_nextUpdate(crl, next) == 1;
  for (const std::string& f : revoked_cert_files) {
    X509* c = ok ? read_cert(f) : nullptr;
    if (c == nullptr) {
      ok = false;
      break;
    }
    X509_REVOKED* r = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(r, X509_get_serialNumber(c));
    X509_REVOKED_set_revocationDate(r, now);
    // The CRL takes ownership of r here; the serial number was copied into it, so c can be freed
    // next.
    X509_CRL_add0_revoked(crl, r);
    X509_free(c);
  }
  if (ok) {
    // Sorting must come before signing, because the signature covers the entries in their order.
    X509_CRL_sort(crl);
    ok = X509_CRL_sign(crl, key, EVP_sha256()) > 0;
  }
  if (ok) {
    std::string path = dir + "/crl.pem";
    FILE* out = std::fopen(path.c_str(), "w");
    ok = out != nullptr && PEM_write_X509_CRL(out, crl) == 1;
    if (out != nullptr) std::fclose(out);
    ::chmod(path.c_str(), 0600);
  }
  ASN1_TIME_free(now);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  EVP_PKEY_free(key);
  X509_free(ca);
  return ok;
}

}  // namespace securechannel::testing
