// Opening wallets: the location forms, the password, who may have written
// the files, and the optional CRL file.
#include "securechannel/wallet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "securechannel/yolqv.h"
#include "test_wallets.h"
#include "tests/unit/support/proc_entries.h"

namespace securechannel::testing {
namespace {

// Opens test wallets with wallet_open and checks the returned status, the text on stderr and the
// pointers left in the Wallet. A successful open fills the Wallet, which wallet_free then releases
// and resets. Tests that need an odd mode, owner or CRL file work on a fresh folder, so the shared
// wallets stay unchanged for the others. The last tests cover descriptors left open by refusals,
// the wiping of a password buffer, and the client start-up call that exits the process.
TEST(Wallet, OpensByDirectoryWithOrWithoutFilePrefix) {
  const auto& w = test_wallets();
  for (std::string loc : {"file:" + w.dir("agent"), w.dir("agent")}) {
    SCOPED_TRACE(loc);
    Wallet got;
    ASSERT_TRUE(wallet_open(loc.c_str(), w.password.c_str(), &got).ok());
    EXPECT_NE(got.cert, nullptr);
    EXPECT_NE(got.key, nullptr);
    EXPECT_EQ(sk_X509_num(got.cas), 1);
    EXPECT_EQ(got.crls, nullptr);
    wallet_free(&got);
    EXPECT_EQ(got.cert, nullptr);
  }
}

TEST(Wallet, RefusesUnusableLocationsAndPasswords) {
  const auto& w = test_wallets();
  struct Case {
    std::string location;
    std::string password;
    const char* says;
    int sys_errno;  // 0: the failure is the TLS library's, a reason code
  } cases[] = {
      {"", w.password, "no usable wallet location", EINVAL},
      {"file:", w.password, "no usable wallet location", EINVAL},
      {"file:" + w.root + "/absent", w.password, "No such file or directory", ENOENT},
      {"file:" + w.dir("agent"), "not-the-password", "wrong password or damaged file", 0},
      {"file:" + w.dir("agent"), "", "wrong password or damaged file", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location + " / " + c.password);
    Wallet got;
    ::testing::internal::CaptureStderr();
    WalletStatus st = wallet_open(c.location.c_str(), c.password.c_str(), &got);
    // code() is nonzero for both kinds of failure, whereas sys_errno() stays 0 when the reason
    // came from the TLS library.
    EXPECT_NE(st.code(), 0);
    EXPECT_EQ(st.sys_errno(), c.sys_errno);
    EXPECT_EQ(st.tls_reason() != 0, c.sys_errno == 0) << "one of the two, never both";
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find(w.password), std::string::npos) << "the password is never shown";
    // A failed open leaves the pointers null, so this loop has nothing to free.
    EXPECT_EQ(got.cert, nullptr);
    EXPECT_EQ(got.key, nullptr);
  }
}

// The rows differ in the write bits for group and others (022): 0644 & 022 is 0 and the wallet
// opens, 0620 & 022 is 020 and it is refused. Being readable by others does not matter here.
TEST(Wallet, UsedOnlyWhenNobodyElseCanWriteIt) {
  const auto& w = test_wallets();
  struct Case {
    mode_t mode;
    bool usable;
  } cases[] = {{0600, true}, {0400, true}, {0644, true}, {0620, false}, {0602, false}, {0666, false}};
  for (const Case& c : cases) {
    // The trace prints the mode in decimal: 0644 shows as 420.
    SCOPED_TRACE(c.mode);
    std::string dir = copy_wallet("agent", c.mode);
    Wallet got;
    ::testing::internal::CaptureStderr();
    int rc = wallet_open(("file:" + dir).c_str(), w.password.c_str(), &got).code();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.usable) {
      EXPECT_EQ(rc, 0) << err;
    } else {
      EXPECT_EQ(rc, EPERM);
      EXPECT_NE(err.find(dir + "/wallet.p12"), std::string::npos) << "the message names the file: " << err;
    }
    // Runs after refusals too, so wallet_free has to accept a Wallet that was never filled.
    wallet_free(&got);
  }
}

TEST(Wallet, OwnedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  const auto& w = test_wallets();
  std::string dir = copy_wallet("agent");
  // The mode stays 0600 and root can open the file whoever owns it, so the EPERM below has to come
  // from the ownership check, not from the open itself.
  ASSERT_EQ(::chown((dir + "/wallet.p12").c_str(), 4242, 4242), 0);
  Wallet got;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wallet_open(dir.c_str(), w.password.c_str(), &got).sys_errno(), EPERM);
  ::testing::internal::GetCapturedStderr();
}

TEST(Wallet, ReadsTheCrlFileAndRefusesADamagedOne) {
  const auto& w = test_wallets();
  std::string dir = copy_wallet("console");
  ASSERT_TRUE(write_crl(dir, {w.cert("agent")}));
  Wallet got;
  ASSERT_TRUE(wallet_open(dir.c_str(), w.password.c_str(), &got).ok());
  ASSERT_NE(got.crls, nullptr);
  EXPECT_EQ(sk_X509_CRL_num(got.crls), 1);
  // The same Wallet is passed to wallet_open again below, so its contents are released first.
  wallet_free(&got);

  std::string bad = copy_wallet("console");
  // The PEM markers are valid and only the body is damaged. The temporary stream closes at the end
  // of this statement, so the text is on disk before the open; mode 0600 then rules out a refusal
  // over permissions.
  std::ofstream(bad + "/crl.pem") << "-----BEGIN X509 CRL-----\nnot base64 at all\n-----END X509 CRL-----\n";
  ::chmod((bad + "/crl.pem").c_str(), 0600);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(wallet_open(bad.c_str(), w.password.c_str(), &got).ok());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("crl.pem"), std::string::npos);

  // This CRL is well formed and wallet.p12 keeps mode 0600, so EPERM can only come from the mode
  // of crl.pem itself.
  std::string planted = copy_wallet("console");
  ASSERT_TRUE(write_crl(planted, {}));
  ::chmod((planted + "/crl.pem").c_str(), 0666);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wallet_open(planted.c_str(), w.password.c_str(), &got).sys_errno(), EPERM);
  ::testing::internal::GetCapturedStderr();
}

// Each refusal after the file was opened closes it again.
TEST(Wallet, RefusalsLeaveNoDescriptorOpen) {
  const auto& w = test_wallets();
  std::string unsafe = copy_wallet("agent", 0666);
  std::string not_a_file = fresh_dir("not-a-file");
  ASSERT_EQ(::mkdir((not_a_file + "/wallet.p12").c_str(), 0700), 0);
  std::string too_large = fresh_dir("too-large");
  {
    // The inner block closes the stream and flushes it, so the file has its full 1,048,577 bytes,
    // one more than 1 MiB, before it is opened.
    std::ofstream big(too_large + "/wallet.p12");
    big << std::string((1 << 20) + 1, 'x');
  }
  ::chmod((too_large + "/wallet.p12").c_str(), 0600);
  std::string bad_crl = copy_wallet("console");
  std::ofstream(bad_crl + "/crl.pem")
      << "-----BEGIN X509 CRL-----\nnot base64 at all\n-----END X509 CRL-----\n";
  ::chmod((bad_crl + "/crl.pem").c_str(), 0600);
  struct Case {
    std::string location;
    std::string password;
    // A damaged CRL counts as EINVAL, while a wrong password leaves this 0 and reports a TLS
    // reason.
    int sys_errno;  // 0: a TLS reason
  } cases[] = {
      {unsafe, w.password, EPERM},              // refused after fstat
      {not_a_file, w.password, EINVAL},         // a folder opens, then is refused
      {too_large, w.password, EINVAL},          // larger than any wallet
      {w.dir("agent"), "not-the-password", 0},  // read, then refused by OpenSSL
      {bad_crl, w.password, EINVAL},            // the CRL file read, then refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // Counted anew for each row, so a leak in one does not fail the next. Both counts lie outside
    // the stderr capture, which holds descriptors of its own.
    const int before = velmira::testing::open_descriptors();
    // Without this, an unreadable /proc would give -1 both times and the comparison would pass.
    ASSERT_GT(before, 0);
    Wallet got;
    ::testing::internal::CaptureStderr();
    WalletStatus st = wallet_open(c.location.c_str(), c.password.c_str(), &got);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.sys_errno(), c.sys_errno);
    EXPECT_EQ(velmira::testing::open_descriptors(), before);
  }
}

TEST(Wallet, ClearSecretOverwritesTheWholeBuffer) {
  char pw[50];
  std::strcpy(pw, "tamberl6");
  clear_secret(pw, sizeof pw);
  // The password and its terminator fill only 9 of the 50 bytes; the rest start uninitialised, so
  // the loop proves that the full length was overwritten.
  for (char c : pw) EXPECT_EQ(c, '\0');
}

TEST(WalletDeathTest, ClientWithWrongPasswordExitsWithStatusOne) {
  const auto& w = test_wallets();
  std::string loc = "file:" + w.dir("agent");
  // The call runs in a child process, so its exit does not end the test program. The child must
  // exit with status 1 and print both messages in this order.
  EXPECT_EXIT(YolInitializeAllQvStuff(loc.c_str(), "not-the-password", kQvClient), ::testing::ExitedWithCode(1),
              "Yol Communication : Open wallet error : [0-9]+.*"
              "Yol Communication : Exiting as wallet authentication failed");
}

}  // namespace
}  // namespace securechannel::testing
