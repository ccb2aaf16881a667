// Opening a wallet directory.
#include "securechannel/wallet.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/owned_fd.h"
#include "securechannel/qv_log.h"

namespace securechannel {

namespace {

// Loads an identity from a directory: wallet_open builds the path, read_checked tests the file's
// kind, size, owner and mode and copies it into a memory BIO, and OpenSSL then decodes it. The
// password is checked before the contents are parsed, and a key, its certificate and at least one
// trusted certificate must be present. A CRL file is optional, but one that exists must load or
// the open fails. Failures after parsing free what was collected, so the caller has a filled
// Wallet only on success and gives it back with wallet_free.
constexpr long kMaxWalletFile = 1 << 20;  // a wallet or CRL file is far smaller

// The reason code of OpenSSL's last error; 0 when it has none.
int last_tls_reason() {
  unsigned long e = ERR_peek_last_error();
  return e != 0 ? ERR_GET_REASON(e) : 0;
}

// OpenSSL's reason for its last error; without one, the errno value
// fallback.
WalletStatus tls_failure(int fallback) {
  int r = last_tls_reason();
  return r != 0 ? WalletStatus::tls(r) : WalletStatus::system(fallback);
}

// Reads a whole wallet file after checking who may have written it into a
// BIO over its bytes; on failure says why.
WalletStatus read_checked(const char* path, BIO** out) {
  *out = nullptr;
  // The checks below use fstat on this open descriptor, so they describe the very file that is
  // read, even if the path is replaced meanwhile.
  velmira::OwnedFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    int err = errno;
    qv_msg("Yol Communication : wallet file %s: %s\n", path, std::strerror(err));
    return WalletStatus::system(err);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    int err = errno;
    qv_msg("Yol Communication : wallet file %s: %s\n", path, std::strerror(err));
    return WalletStatus::system(err);
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxWalletFile) {
    qv_msg("Yol Communication : wallet file %s is not a wallet file\n", path);
    return WalletStatus::system(EINVAL);
  }
  // Only the write bits count: mode 0644 passes, 0664 fails.
  if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    qv_msg("Yol Communication : wallet file %s must be owned by this user or root and not writable by group or others\n",
           path);
    return WalletStatus::system(EPERM);
  }
  static_assert(kMaxWalletFile < INT_MAX);
  std::size_t size = static_cast<std::size_t>(st.st_size);
  // An empty file still asks for one byte, so null can only mean that memory ran out.
  unsigned char* bytes = static_cast<unsigned char*>(OPENSSL_malloc(size > 0 ? size : 1));
  if (bytes == nullptr) return WalletStatus::system(ENOMEM);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd.get(), bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  fd.reset();
  // A memory BIO over a copy: the copy is the one owned here.
  BIO* b = BIO_new(BIO_s_mem());
  if (b == nullptr || BIO_write(b, bytes, static_cast<int>(got)) != static_cast<int>(got)) {
    // The bytes may hold key material, so they are wiped as they are freed.
    OPENSSL_clear_free(bytes, size > 0 ? size : 1);
    BIO_free(b);
    return WalletStatus::system(ENOMEM);
  }
  OPENSSL_clear_free(bytes, size > 0 ? size : 1);
  *out = b;
  return WalletStatus::success();
}

// Reads PEM blocks until no further one is found. On failure w may already hold a list, which the
// caller frees with wallet_free.
WalletStatus load_crls(const char* path, Wallet* w) {
  BIO* b = nullptr;
  WalletStatus st = read_checked(path, &b);
  if (!st.ok()) return st;
  w->crls = sk_X509_CRL_new_null();
  X509_CRL* crl;
  while ((crl = PEM_read_bio_X509_CRL(b, nullptr, nullptr, nullptr)) != nullptr) sk_X509_CRL_push(w->crls, crl);
  BIO_free(b);
  unsigned long e = ERR_peek_last_error();
  // The end of the file shows as "no start line"; anything else is damage.
  if (e != 0 && ERR_GET_REASON(e) != PEM_R_NO_START_LINE) {
    qv_msg("Yol Communication : wallet file %s holds a damaged CRL\n", path);
    qv_tls_detail();
    return tls_failure(EINVAL);
  }
  ERR_clear_error();
  if (sk_X509_CRL_num(w->crls) == 0) {
    qv_msg("Yol Communication : wallet file %s holds no CRL\n", path);
    return WalletStatus::system(EINVAL);
  }
  return WalletStatus::success();
}

}  // namespace

bool wallet_directory(const char* location, char* dir, std::size_t cap) {
  if (location == nullptr || cap == 0) return false;
  if (std::strncmp(location, "file:", 5) == 0) location += 5;
  std::size_t len = std::strlen(location);
  // Equality is refused too: with cap 10, a path of 10 characters would leave no room for its
  // terminator.
  if (len == 0 || len >= cap) return false;
  std::memcpy(dir, location, len + 1);
  return true;
}

// Overwrites *out without freeing it, so pass an empty Wallet or one already given to wallet_free.
WalletStatus wallet_open(const char* location, const char* password, Wallet* out) {
  *out = Wallet{};
  char dir[PATH_MAX];
  if (!wallet_directory(location, dir, sizeof dir)) {
    qv_msg("Yol Communication : no usable wallet location\n");
    return WalletStatus::system(EINVAL);
  }
  // Holds the longest dir (PATH_MAX - 1 characters), the slash, the file name and the terminator,
  // so snprintf does not cut the path.
  char path[PATH_MAX + sizeof kWalletFile + 1];
  std::snprintf(path, sizeof path, "%s/%s", dir, kWalletFile);

  BIO* b = nullptr;
  WalletStatus st = read_checked(path, &b);
  if (!st.ok()) return st;
  ERR_clear_error();
  PKCS12* p12 = d2i_PKCS12_bio(b, nullptr);
  BIO_free(b);
  if (p12 == nullptr) {
    qv_msg("Yol Communication : wallet file %s is not a PKCS#12 file\n", path);
    qv_tls_detail();
    return WalletStatus::system(EINVAL);
  }
  const char* pass = password != nullptr ? password : "";
  if (PKCS12_verify_mac(p12, pass, -1) != 1) {
    // The reason is read before ERR_clear_error empties the queue; a mismatch that queued no error
    // still gets a reason code.
    int reason = last_tls_reason();
    st = WalletStatus::tls(reason != 0 ? reason : PKCS12_R_MAC_VERIFY_FAILURE);
    qv_msg("Yol Communication : wallet file %s: wrong password or damaged file\n", path);
    ERR_clear_error();
    PKCS12_free(p12);
    return st;
  }
  int ok = PKCS12_parse(p12, pass, &out->key, &out->cert, &out->cas);
  PKCS12_free(p12);
  if (ok != 1 || out->key == nullptr || out->cert == nullptr) {
    // Must come before qv_tls_detail, which empties the queue this status is read from.
    st = tls_failure(EINVAL);
    qv_msg("Yol Communication : wallet file %s holds no identity\n", path);
    qv_tls_detail();
    wallet_free(out);
    return st;
  }
  if (out->cas == nullptr || sk_X509_num(out->cas) == 0) {
    qv_msg("Yol Communication : wallet file %s holds no trusted certificate\n", path);
    wallet_free(out);
    return WalletStatus::system(EINVAL);
  }

  char crl_path[PATH_MAX + sizeof kCrlFile + 1];
  std::snprintf(crl_path, sizeof crl_path, "%s/%s", dir, kCrlFile);
  struct stat crl_stat;
  // Only ENOENT means there is no CRL file. Another stat error goes on to load_crls instead of
  // passing as a wallet without one.
  if (::stat(crl_path, &crl_stat) == 0 || errno != ENOENT) {
    st = load_crls(crl_path, out);
    if (!st.ok()) {
      wallet_free(out);
      return st;
    }
  }
  return WalletStatus::success();
}

void wallet_free(Wallet* w) {
  // These free functions accept null, so a partly filled or empty Wallet may be passed, and the
  // reset at the end lets a second call find nothing to free.
  X509_free(w->cert);
  EVP_PKEY_free(w->key);
  sk_X509_pop_free(w->cas, X509_free);
  sk_X509_CRL_pop_free(w->crls, X509_CRL_free);
  *w = Wallet{};
}

void clear_secret(char* text, std::size_t cap) {
  // A plain memset of memory that is not read again may be optimised away; OPENSSL_cleanse is not.
  if (text != nullptr && cap > 0) OPENSSL_cleanse(text, cap);
}

}  // namespace securechannel
