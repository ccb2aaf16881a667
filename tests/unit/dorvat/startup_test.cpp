// Start-up of dorvat: options, usage, password from standard input,
// banner and the refusal to start without a secure configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_console.h"

namespace dorvat::testing {
namespace {

// Runs the agent once for each row of a table and compares its exit status and its complete
// standard error with expected text. The text is assembled from shared pieces, the usage, refusal,
// banner and wallet messages, so a row spells out only what is particular to it. The order of the
// pieces is checked too: complaints about arguments or the password exchange come first, then the
// banner, then the reason for stopping.
const std::string kUsage =
    " Usage : dorvat <Options>\nOptions :\n yolconshost=<Host>\n yolconsport=<Port>\n yolconsretry=<Retry>\n"
    " yolconstimeout=<TimeOut>\n yoljvmid=<JvmID>\n yolmaxbackoff=<MaxBackOff>\n yolloglevel=<LogLevel>\n"
    " yolkeepalivetimeout=(KeepAliveTimeOut)\n yolsecurecommunication=(Securecommunication)\n"
    " yolwalletlocation=(walletLocation)\n yolwalletpassword=(walletPassword)\n";

// Built from kUsage when the program starts, so it must stay below it: strings in one source file
// are initialised from top to bottom.
const std::string kRefusal =
    "DB agent can't start in secure mode, Please make sure that yolsecurecommunication=1\n"
    "and yolwalletlocation is valid wallet directory, file:/home/\n"
    "and yolwalletpassword is not blank\n" + kUsage;

// The numbers are the values the agent ends up with, not the text it was given: yolconstimeout=abc
// is expected as 0 and yolmaxbackoff=12x as 12.
std::string banner(int retry, int level, int timeout, const std::string& id, int backoff, int keepalive) {
  return "Starting DB Agent...\nBuild number 4624\nDB Agent startup parameters:\n>>Retry " + std::to_string(retry) +
         "\n>>LogLevel " + std::to_string(level) + "\n>>TimeOut " + std::to_string(timeout) + "\n>>JvmID " + id +
         "\n>>MaxBackOff " + std::to_string(backoff) + "\n>>KeepAliveTimeOut " + std::to_string(keepalive) + "\n";
}

// Rows fill this by position, so a new or moved field means changing every row.
struct Case {
  // Becomes part of the gtest test name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::vector<std::string> args;
  std::string stdin_text;
  int status;
  std::string err;  // the whole standard error
};

class DorvatStartup : public ::testing::TestWithParam<Case> {};

TEST_P(DorvatStartup, ExitsWithItsMessages) {
  const Case& c = GetParam();
  DorvatProcess agent(c.args, c.stdin_text);
  // Waiting first means the standard error compared next is that of a finished run.
  EXPECT_EQ(agent.wait_exit(), c.status);
  EXPECT_EQ(agent.err(), c.err);
}

const std::string kDefaults = banner(30, 3, 300, "dvuser", 10, 1800);

// The TLS set-up up to a wallet that is not there.
const std::string kNoWallet =
    "Yol Communication : Setting up qv env\n"
    "Yol Communication : Initial setup_qv done\n"
    "Yol Communication : setup_qv passed\n"
    "Yol Communication : wallet file /w/wallet.p12: No such file or directory\n"
    "Yol Communication : Open wallet error : 2\n"
    "Yol Communication : Exiting as wallet authentication failed\n";

// Help prints the bare usage only when it is the sole argument; beside another it is reported as
// malformed and start-up goes on to the banner. In BadArgumentsAreSkipped yolconsretry is given as
// 1 and then 5, and the banner shows 5: the later value wins. A null password stops the run before
// any banner.
INSTANTIATE_TEST_SUITE_P(
    Cases, DorvatStartup,
    ::testing::Values(
        Case{"NoArguments", {}, "", 1, kDefaults + kRefusal},
        Case{"Help", {"help"}, "", 1, kUsage},
        Case{"HelpWithOthers",
             {"help", "yolloglevel=2"},
             "",
             1,
             "\tInvalid argument format : help\n\tType dorvat help for valid format\n" +
                 banner(30, 2, 300, "dvuser", 10, 1800) + kRefusal},
        Case{"BadArgumentsAreSkipped",
             {"yolconsport=", "bogus=1", "yolconsretry=1", "yolconsretry=5", "yolconstimeout=abc", "yoljvmid=db7",
              "yolmaxbackoff=12x", "yolkeepalivetimeout=-1"},
             "",
             1,
             "\tInvalid argument format : yolconsport=\n\tType dorvat help for valid format\n"
             "\tInvalid parameter name bogus\n\tType dorvat help for valid options\n" +
                 banner(5, 3, 0, "db7", 12, -1) + kRefusal},
        Case{"SecureWithoutLocation", {"yolsecurecommunication=1", "yolwalletpassword=pw"}, "", 1,
             kDefaults + kRefusal},
        Case{"NullPasswordOnStdin",
             {"yolsecurecommunication=1", "yolwalletlocation=file:/w"},
             "\n",
             1,
             "scanning yolwalletpassword....Assuming that user has used :  echo <password> | ./dorvat <usage> \n"
             "Null Password entered\nExiting\n"},
        Case{"PasswordOnStdin",
             {"yolsecurecommunication=1", "yolwalletlocation=file:/w"},
             "s3cr3t-pw\n",
             1,
             "scanning yolwalletpassword....Assuming that user has used :  echo <password> | ./dorvat <usage> \n"
             "Password Received\n" +
                 kDefaults + kNoWallet},
        Case{"PasswordArgumentLeavesStdinUnread",
             {"yolsecurecommunication=1", "yolwalletlocation=file:/w", "yolwalletpassword=arg-pw"},
             "other\n",
             1,
             kDefaults + kNoWallet}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvat::testing
