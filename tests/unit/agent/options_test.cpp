// The agent's option parser: every option, its errors naming it, and the
// password file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/options.h"

namespace agent {
namespace {

TEST(AgentOptions, AllOptionsParsed) {
  AgentOptions o;
  char err[kOptionErrorCap];
  ASSERT_TRUE(
      parse_agent_options("console=console.example.net:3600,id=7001,pool=shop,dbport=6200,dbport=5433,"
                          "secure=1,wallet=file:/etc/w,password-file=/etc/pw,loglevel=4,heapdir=/var/dumps",
                          o, err, sizeof err))
      << err;
  EXPECT_STREQ(o.console_host, "console.example.net");
  EXPECT_EQ(o.console_port, 3600);
  EXPECT_STREQ(o.id, "7001");
  EXPECT_STREQ(o.pool, "shop");
  ASSERT_EQ(o.db_port_count, 2u);
  EXPECT_EQ(o.db_ports[0], 6200);
  EXPECT_EQ(o.db_ports[1], 5433);
  EXPECT_TRUE(o.secure);
  EXPECT_STREQ(o.wallet, "/etc/w");
  EXPECT_STREQ(o.password_file, "/etc/pw");
  EXPECT_EQ(o.log_level, 4);
  EXPECT_STREQ(o.heap_dir, "/var/dumps");
}

TEST(AgentOptions, DefaultsIncludeTheCommonDatabasePorts) {
  AgentOptions o;
  char err[kOptionErrorCap];
  ASSERT_TRUE(parse_agent_options("console=127.0.0.1:1", o, err, sizeof err)) << err;
  bool postgres = false;
  for (std::size_t i = 0; i < o.db_port_count; ++i) postgres = postgres || o.db_ports[i] == 5432;
  EXPECT_TRUE(postgres);
  EXPECT_FALSE(o.secure);
  EXPECT_STREQ(o.pool, "default");
  EXPECT_STREQ(o.id, "");
}

TEST(AgentOptions, WalletWithoutFilePrefixAndBracketedIpv6Console) {
  AgentOptions o;
  char err[kOptionErrorCap];
  ASSERT_TRUE(parse_agent_options("console=[::1]:3600,wallet=/w", o, err, sizeof err)) << err;
  EXPECT_STREQ(o.console_host, "::1");
  EXPECT_STREQ(o.wallet, "/w");
}

// Each bad option text fails with one line that names the offending part.
TEST(AgentOptions, BadOptionsNameTheOption) {
  struct Case {
    const char* text;
    const char* named;
  } cases[] = {
      {"console=host:3600,colour=blue", "\"colour=blue\": unknown option"},
      {"console=host", "\"console=host\": expected HOST:PORT"},
      {"console=host:0", "\"console=host:0\""},
      {"console=host:65536", "\"console=host:65536\""},
      {"console=host:12ab", "\"console=host:12ab\""},
      {"console=host:1,dbport=x", "\"dbport=x\": not a port number"},
      {"console=host:1,dbport=70000", "\"dbport=70000\""},
      {"console=host:1,secure=yes", "\"secure=yes\": expected 0 or 1"},
      {"console=host:1,id=", "\"id=\""},
      {"console=host:1,id=a|b", "\"id=a|b\""},
      {"console=host:1,pool=", "\"pool=\""},
      {"console=host:1,,id=1", "empty option"},
      {"console=host:1,", "empty option after the last comma"},
      {"console=host:1,novalue", "\"novalue\": expected name=value"},
      {"console=host:1,loglevel=-1", "\"loglevel=-1\""},
      {"id=7001", "missing option \"console=HOST:PORT\""},
      {"", "missing option \"console=HOST:PORT\""},
      {"console=host:1,secure=1", "\"secure=1\" needs"},
      {"console=host:1,secure=1,wallet=/w", "\"secure=1\" needs"},
      {"console=host:1,pool=a\tb", "control characters"},
  };
  for (const Case& c : cases) {
    AgentOptions o;
    char err[kOptionErrorCap];
    EXPECT_FALSE(parse_agent_options(c.text, o, err, sizeof err)) << c.text;
    EXPECT_NE(std::string(err).find(c.named), std::string::npos) << c.text << " gave: " << err;
    EXPECT_EQ(std::string(err).find('\n'), std::string::npos) << c.text;
  }
}

TEST(AgentOptions, NullTextNeedsTheConsole) {
  AgentOptions o;
  char err[kOptionErrorCap];
  EXPECT_FALSE(parse_agent_options(nullptr, o, err, sizeof err));
  EXPECT_NE(std::string(err).find("console"), std::string::npos);
}

TEST(AgentOptions, TooManyDatabasePortsFail) {
  std::string text = "console=h:1";
  for (int i = 0; i < 17; ++i) text += ",dbport=" + std::to_string(6000 + i);
  AgentOptions o;
  char err[kOptionErrorCap];
  EXPECT_FALSE(parse_agent_options(text.c_str(), o, err, sizeof err));
  EXPECT_NE(std::string(err).find("dbport=6016"), std::string::npos) << err;
}

class AgentPasswordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/agent-pw-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void write(const std::string& content) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  std::string path_;
};

TEST_F(AgentPasswordFile, TheFirstLineWithoutItsLineEnd) {
  struct Case {
    std::string content;
    std::string password;
  } cases[] = {
      {"secret-pw\n", "secret-pw"},
      {"secret-pw\r\n", "secret-pw"},
      {"secret-pw", "secret-pw"},
      {"secret pw \nsecond line\n", "secret pw "},
      {std::string(49, 'p') + "\n", std::string(49, 'p')},
  };
  for (const Case& c : cases) {
    write(c.content);
    char pw[kPasswordCap];
    char err[kOptionErrorCap] = "";
    ASSERT_TRUE(read_password_file(path_.c_str(), pw, sizeof pw, err, sizeof err)) << err;
    EXPECT_EQ(std::string(pw), c.password);
  }
}

TEST_F(AgentPasswordFile, EmptyOverLongAndMissingFilesFailWithoutShowingThePassword) {
  const std::string long_pw = std::string(50, 'q');
  for (const std::string& content : {std::string(""), std::string("\n"), long_pw + "\n"}) {
    write(content);
    char pw[kPasswordCap];
    char err[kOptionErrorCap] = "";
    EXPECT_FALSE(read_password_file(path_.c_str(), pw, sizeof pw, err, sizeof err));
    EXPECT_STREQ(pw, "");
    EXPECT_NE(std::string(err).find("password-file"), std::string::npos) << err;
    EXPECT_EQ(std::string(err).find("qqqq"), std::string::npos) << err;
  }
  char pw[kPasswordCap];
  char err[kOptionErrorCap] = "";
  EXPECT_FALSE(read_password_file("/nonexistent/pw", pw, sizeof pw, err, sizeof err));
  EXPECT_NE(std::string(err).find("/nonexistent/pw"), std::string::npos) << err;
}

}  // namespace
}  // namespace agent
