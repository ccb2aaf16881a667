// The request dispatch against simulated agents on loopback.
#include "velmira/dispatch/yolreq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents_fixture.h"
#include "velmira/dispatch/client_ports.h"
#include "velmira/dispatch/heap_dump.h"

namespace velmira::testing {
namespace {

using dispatch::isDumpingHeap;

// Sends requests through the dispatch entry and checks the code, the returned text and the exact
// bytes that reached the agent. Requests that are refused must leave the agents without traffic.
// Further tests follow the state kept between calls: the removal of a failed agent, the listener
// status, the heap-dump state and the table of client ports.
const std::string kHdr = AgentsFixture::header();
// Slot 0 with the answer "OK" US becomes Request RS 0 GS header US OK US.
std::string envelope(int id, const std::string& answer, const std::string& hdr = kHdr) {
  return "Request\x1E" + std::to_string(id) + "\x1D" + hdr + "\x1F" + answer;
}

class YolreqTest : public AgentsFixture {};

struct BytesCase {
  std::vector<const char*> args;  // name, p1, p2, options (host, id, slot added)
  const char* sent;
  // True for a request whose answer comes back without the envelope, as for getdbdata.
  bool bare = false;
};

TEST_F(YolreqTest, EachRequestNameSendsItsCommandSizeAndOptions) {
  connect();
  const BytesCase cases[] = {
      {{"jvminfo"}, "65|showyol|128"},
      {{"thrinfo", "a", "b"}, "1|showstack|256|a|b"},
      {{"thrinfo", "a"}, "1|showstack|256"},
      {{"thrinfo", "^", "b"}, "1|showstack|256|b"},
      {{"thrinfo", "", "b"}, "1|showstack|256|b"},
      {{"thrinfo", "a", "b", "7"}, "7|showstack|256|a|b"},
      {{"thrinfo", nullptr, nullptr, "0"}, "1|showstack|256"},
      {{"stackinfo"}, "65|showstack|512"},
      {{"showobject"}, "1|showstack|1024"},
      {{"jvmheapdump"}, "11|showmem|256"},
      {{"jvmheapsummary"}, "3|showmem|512"},
      {{"monwaitinfo"}, "1|showstack|2048"},
      {{"showlocals"}, "1|showstack|4096"},
      {{"activethreads"}, "65|showstack|8192"},
      {{"getdbdata"}, "1|showstack|16384", true},
      {{"pollactivethreads"}, "194|showyol|32768"},
      {{"yolloglevel", nullptr, "5"}, "4|NoProcessing|yolloglevel|5"},
      {{"getJavaString", nullptr, "x.y"}, "4|NoProcessing|getJavaString|x.y"},
      {{"yolretry", nullptr, "3"}, "4|NoProcessing|yolretry|3"},
      {{"yolheapdir", nullptr, "/tmp/d"}, "4|NoProcessing|yolheapdir|/tmp/d"},
      {{"yolheapdir"}, "4|NoProcessing|yolheapdir"},
  };
  std::size_t n = 0;
  for (const BytesCase& c : cases) {
    std::vector<const char*> a = c.args;
    a.resize(4, nullptr);
    std::string text;
    int code = call_yolreq({a[0], "simhost", "7001", "0", a[1], a[2], a[3]}, &text);
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(agent(0).wait_requests(++n, 2000));
    EXPECT_EQ(agent(0).requests().back(), c.sent);
    EXPECT_EQ(text, c.bare ? std::string("OK\x1F") : envelope(0, "OK\x1F"));
  }
}

struct ErrorCase {
  const char* what;
  std::vector<const char*> args;
  int code;
  const char* text;
};

TEST_F(YolreqTest, ErrorCodesAndTexts) {
  connect();
  AgentSetup dead;
  dead.agentId = "7002";
  dead.status = 'D';
  connect(dead);
  std::string name_over(501 - 7 - 4 - 1, 'n');  // with "simhost", "7001", "0": 501 bytes
  const ErrorCase cases[] = {
      {"no name", {nullptr, "simhost", "7001", "0"}, 16, "Request name cannot be null"},
      {"empty name", {"", "simhost", "7001", "0"}, 16, "Request name cannot be null"},
      {"501 bytes", {name_over.c_str(), "simhost", "7001", "0"}, 1,
       "Invalid Request : total arg length > 500"},
      {"slot -1", {"thrinfo", "simhost", "7001"}, 32, "JVM - -1 is Not Active"},
      {"slot 256", {"thrinfo", "simhost", "7001", "256"}, 32, "JVM - 256 is Not Active"},
      {"never used slot", {"thrinfo", "", "^", "9"}, 32, "JVM - 9 is Not Active"},
      {"other host", {"thrinfo", "otherhost", "7001", "0"}, 32, "JVM - 0 is Not Active"},
      {"other identifier", {"thrinfo", "simhost", "7009", "0"}, 32, "JVM - 0 is Not Active"},
      {"dead agent", {"thrinfo", "simhost", "7002", "1"}, 32, "JVM - 1 is Not Active"},
      {"unknown name, dead agent", {"nosuch", "simhost", "7002", "1"}, 32, "JVM - 1 is Not Active"},
      {"unknown name", {"nosuch", "simhost", "7001", "0"}, 64, "Invalid request name - nosuch"},
      {"name in another case", {"ThrInfo", "simhost", "7001", "0"}, 64,
       "Invalid request name - ThrInfo"},
  };
  for (const ErrorCase& c : cases) {
    std::string text;
    ::testing::internal::CaptureStderr();
    int code = call_yolreq(c.args, &text);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_NE(err.find("YOL Cons Err Processing Request: " + std::to_string(c.code) + " " + c.text +
                       "\n"),
              std::string::npos)
        << c.what << ": " << err;
  }
  EXPECT_TRUE(agent(0).requests().empty());
  EXPECT_TRUE(agent(1).requests().empty());

  // 500 bytes are accepted.
  std::string name_fits(name_over.size() - 1, 'n');
  std::string text;
  EXPECT_EQ(call_yolreq({name_fits.c_str(), "simhost", "7001", "0"}, &text), 64);
}

TEST_F(YolreqTest, AgentThatFailsIsRemovedWith128) {
  AgentSetup s;
  s.behaviour.mode = agentsim::Mode::kCloseMidAnswer;
  registry::JvmInfo* rec = connect(s);
  std::string text;
  EXPECT_EQ(call_yolreq({"thrinfo", "simhost", "7001", "0"}, &text), 128);
  EXPECT_EQ(text, "JVM 0 is not active");
  EXPECT_EQ(recorder_.host.deletes(), std::vector<int>{0});
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::java_agents.active_list_start, nullptr);
  EXPECT_EQ(registry::java_agents.non_active_list_start, rec);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

TEST_F(YolreqTest, UnsupportedAgentGetsTheCannedAnswerWithoutTraffic) {
  AgentSetup s;
  s.status = 'U';
  connect(s);
  std::string text;
  EXPECT_EQ(call_yolreq({"thrinfo", "simhost", "7001", "0"}, &text), 0);
  EXPECT_EQ(text, envelope(0, channel::Unsupported_Version));
  EXPECT_TRUE(agent(0).requests().empty());
}

struct StatcodeCase {
  const char* statcode;
  const char* text;
};

TEST_F(YolreqTest, ListenerNotReadyIsReportedOnceThenTheCallProceeds) {
  connect();
  const std::string long_status(256, 's');
  const std::string longest_status(255, 's');
  const StatcodeCase cases[] = {
      {"", "Console unavailable : Corrupt statcode\n"},
      {"Initializing", "Console unavailable : Initializing\n"},
      {"YOL Console: Err Binding to port 80", "Console unavailable : YOL Console: Err Binding to port 80\n"},
      {"bad\x01text", "Console unavailable : Corrupt statcode\n"},
      {"bad\xC3\xA9text", "Console unavailable : Corrupt statcode\n"},
      {long_status.c_str(), "Console unavailable : Corrupt statcode\n"},
      {longest_status.c_str(), nullptr},
  };
  for (const StatcodeCase& c : cases) {
    settings::set_statcode(c.statcode);
    std::string text;
    EXPECT_EQ(call_yolreq({"thrinfo", "simhost", "7001", "0"}, &text), 1) << c.statcode;
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(text, "Console unavailable : " + longest_status + "\n");
    }
    EXPECT_EQ(call_yolreq({"thrinfo", "simhost", "7001", "0"}, &text), 0) << c.statcode;
  }
}

TEST_F(YolreqTest, HeapDumpStateSequence) {
  // Agent 0 answers a dump request with something else: the state stays
  // "requested". Agent 1 confirms that its dump started.
  connect();
  AgentSetup s;
  s.agentId = "7002";
  s.behaviour.heap_dump_command = "|showmem|256";
  s.behaviour.send_notice = false;
  connect(s);

  std::string text;
  EXPECT_EQ(isDumpingHeap(0), 0);
  EXPECT_EQ(call_yolreq({"jvmheapdump", "simhost", "7001", "0"}, &text), 0);
  EXPECT_EQ(isDumpingHeap(0), 2);
  EXPECT_STREQ(dispatch::allowHeapDump(0), "OK");

  EXPECT_EQ(call_yolreq({"jvmheapdump", "simhost", "7002", "1"}, &text), 0);
  const std::string hdr = header("simhost", "7002");
  EXPECT_EQ(text, envelope(1, "JVM Heap dump started.\x1F", hdr));
  EXPECT_EQ(isDumpingHeap(1), 1);
  EXPECT_STREQ(dispatch::allowHeapDump(1), dispatch::kPrevDumpRunning);

  EXPECT_EQ(call_yolreq({"jvmheapdump", "simhost", "7002", "1"}, &text), 0);
  EXPECT_EQ(text, envelope(1, "Another Heap Dump already in Progress\x1F", hdr));
  EXPECT_EQ(agent(1).requests().size(), 1u);
  EXPECT_EQ(isDumpingHeap(1), 1);

  EXPECT_EQ(call_yolreq({"jvmheapsummary", "simhost", "7002", "1"}, &text), 0);
  EXPECT_EQ(isDumpingHeap(1), 0);
  ASSERT_TRUE(agent(1).wait_requests(2, 2000));
  EXPECT_EQ(agent(1).requests().back(), "3|showmem|512");
}

TEST_F(YolreqTest, ClientPortsOfAnAnswerGoToTheTable) {
  AgentSetup s;
  s.agentId = "7005";
  s.behaviour.answer = "conns\x1C" "a\x1D" "b\x1D" "40001\x1D" "c\x1C" "a\x1D" "b\x1D" "40002\x1D\x1F";
  connect(s);
  EXPECT_EQ(call_yolreq({"getdbdata", "simhost", "7005", "0"}), 0);
  dispatch::ClientPortEntry e;
  ASSERT_TRUE(dispatch::find_client_port(40002, &e));
  EXPECT_STREQ(e.hostName, "simhost");
  EXPECT_STREQ(e.agentId, "7005");
  EXPECT_EQ(e.id, 0);
  EXPECT_EQ(dispatch::client_port_count(), 2);
}

}  // namespace
}  // namespace velmira::testing
