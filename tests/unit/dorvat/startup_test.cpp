// Start-up of dorvat: options, usage, password from standard input,
// banner and the refusal to start without a secure configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/version.h"
#include "dorvat/options.h"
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

INSTANTIATE_TEST_SUITE_P(
    Cases, DorvatStartup,
    ::testing::Values(
        Case{"NoArguments", {}, "", 1, kDefaults + kRefusal}, Case{"Help", {"help"}, "", 1, kUsage},
        Case{"LaterArgumentsOverrideEarlierOnes",
             {"yolconsretry=1", "yolconsretry=5", "yolconstimeout=0", "yoljvmid=db7", "yolmaxbackoff=12",
              "yolkeepalivetimeout=-1", "yolloglevel=+2"},
             "",
             1,
             banner(5, 2, 0, "db7", 12, -1) + kRefusal},
        Case{"SecureWithoutLocation",
             {"yolsecurecommunication=1", "yolwalletpassword=pw"},
             "",
             1,
             kDefaults + kRefusal},
        Case{"NullPasswordOnStdin",
             {"yolsecurecommunication=1", "yolwalletlocation=file:/w"},
             "\n",
             1,
             "scanning yolwalletpassword....Assuming that user has used :  echo <password> | ./dorvat "
             "<usage> \n"
             "Null Password entered\nExiting\n"},
        Case{"PasswordOnStdin",
             {"yolsecurecommunication=1", "yolwalletlocation=file:/w"},
             "s3cr3t-pw\n",
             1,
             "scanning yolwalletpassword....Assuming that user has used :  echo <password> | ./dorvat "
             "<usage> \n"
             "Password Received\n" +
                 kDefaults + kNoWallet},
        Case{"PasswordArgumentLeavesStdinUnread",
             {"yolsecurecommunication=1", "yolwalletlocation=file:/w", "yolwalletpassword=arg-pw"},
             "other\n",
             1,
             kDefaults + kNoWallet}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A mistake on the command line stops dorvat before anything starts: the
// message names the argument, nothing more is written and the status is 2.
struct BadArgument {
  const char* name;
  std::vector<std::string> args;
  std::string err;
};

const std::string kFormatHint = "\n\tType dorvat help for valid format\n";
const std::string kOptionsHint = "\n\tType dorvat help for valid options\n";

class DorvatBadArgument : public ::testing::TestWithParam<BadArgument> {};

TEST_P(DorvatBadArgument, StopsWithStatusTwo) {
  const BadArgument& c = GetParam();
  DorvatProcess agent(c.args);
  EXPECT_EQ(agent.wait_exit(), kUsageError);
  EXPECT_EQ(agent.err(), c.err);
  EXPECT_EQ(agent.out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DorvatBadArgument,
    ::testing::Values(
        BadArgument{
            "MisspeltName", {"yolconsprot=3600"}, "\tInvalid parameter name yolconsprot" + kOptionsHint},
        BadArgument{
            "NameInOtherCase", {"YolConsPort=3600"}, "\tInvalid parameter name YolConsPort" + kOptionsHint},
        BadArgument{"EmptyValue", {"yolconsport="}, "\tInvalid argument format : yolconsport=" + kFormatHint},
        BadArgument{"NoEquals", {"yolloglevel"}, "\tInvalid argument format : yolloglevel" + kFormatHint},
        BadArgument{
            "HelpWithOthers", {"help", "yolloglevel=2"}, "\tInvalid argument format : help" + kFormatHint},
        BadArgument{
            "WordForPort", {"yolconsport=abc"}, "\tInvalid number abc for yolconsport" + kOptionsHint},
        BadArgument{
            "TrailingLetters", {"yolconsretry=12x"}, "\tInvalid number 12x for yolconsretry" + kOptionsHint},
        BadArgument{"LeadingBlank", {"yolloglevel= 3"}, "\tInvalid number  3 for yolloglevel" + kOptionsHint},
        BadArgument{
            "SignAlone", {"yolconstimeout=-"}, "\tInvalid number - for yolconstimeout" + kOptionsHint},
        BadArgument{"BeyondInt",
                    {"yolkeepalivetimeout=2147483648"},
                    "\tInvalid number 2147483648 for yolkeepalivetimeout" + kOptionsHint},
        // The first mistake stops it; what follows is not looked at.
        BadArgument{"FirstMistakeOnly",
                    {"yoljvmid=db7", "bogus=1", "yolconsport=abc"},
                    "\tInvalid parameter name bogus" + kOptionsHint}),
    [](const ::testing::TestParamInfo<BadArgument>& info) { return std::string(info.param.name); });

// --help and --version answer on standard output, start nothing and exit 0,
// wherever they stand among the arguments.
struct InfoRequest {
  const char* name;
  std::vector<std::string> args;
  bool help;
};

class DorvatInfoRequest : public ::testing::TestWithParam<InfoRequest> {};

TEST_P(DorvatInfoRequest, AnswersAndExitsZero) {
  const InfoRequest& c = GetParam();
  DorvatProcess agent(c.args);
  EXPECT_EQ(agent.wait_exit(), 0);
  EXPECT_EQ(agent.err(), "");
  if (c.help) {
    EXPECT_EQ(agent.out(), kHelpText);
  } else {
    EXPECT_EQ(agent.out(), std::string("dorvat ") + velmira::version_text() + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DorvatInfoRequest,
    ::testing::Values(InfoRequest{"Help", {"--help"}, true},
                      InfoRequest{"HelpAfterOptions", {"yolconsport=abc", "--help"}, true},
                      InfoRequest{"Version", {"--version"}, false},
                      InfoRequest{"VersionBeforeHelp", {"--version", "--help"}, false}),
    [](const ::testing::TestParamInfo<InfoRequest>& info) { return std::string(info.param.name); });

// The help names every option of the usage text, each with its default.
TEST(DorvatHelp, NamesEveryOptionWithItsDefault) {
  const std::string help = kHelpText;
  std::size_t at = kUsage.find("Options :\n") + 10;
  while (at < kUsage.size()) {
    std::size_t eq = kUsage.find('=', at);
    std::size_t end = kUsage.find('\n', at);
    std::string name = kUsage.substr(at + 1, eq - at - 1);
    std::size_t line = help.find("  " + name + "=");
    ASSERT_NE(line, std::string::npos) << name;
    std::size_t next = help.find("\n  yol", line + 1);
    std::string entry = help.substr(line, next == std::string::npos ? std::string::npos : next - line);
    EXPECT_NE(entry.find("(default "), std::string::npos) << entry;
    at = end + 1;
  }
  // Its version number is the project's one, MAJOR.MINOR.PATCH.
  std::string v = velmira::version_text();
  EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 2) << v;
}

}  // namespace
}  // namespace dorvat::testing
