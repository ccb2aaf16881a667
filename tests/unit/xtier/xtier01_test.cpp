// The "xtier01" request texts and the reading of their answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/xtier/session_list.h"
#include "velmira/xtier/xcache.h"
#include "velmira/xtier/xtier01.h"

namespace velmira::testing {
namespace {

// Checks how a session list becomes items, how spids are packed into request texts, and how an
// answer fills the cache. The fixture clears the shared cache, parses and sorts one list, and
// passes the items with a template entry to each apply call. Results are read back as the returned
// count, the captured stderr text and the cache itself. This header precedes the data in the
// answers; its literal is split after \x1D because a hex escape would also swallow a following
// digit, as in \x1D1.
const std::string kHeader = "dbhost\x1DLinux\x1DZarnek\x1D" "1.0\x1D" "9001\x1D";

TEST(Xtier01Request, ShortListInOneRequest) {
  std::vector<const char*> spids = {"2301", "2302", "2303"};
  auto r = xtier::build_xtier01_requests("6200", "10.0.0.7", spids);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], "4|xtier01|6200|10.0.0.7|2301,2302,2303,|");
  // An empty list still yields one request, with nothing between the last two bars.
  EXPECT_EQ(xtier::build_xtier01_requests("6200", "10.0.0.7", {}),
            std::vector<std::string>{"4|xtier01|6200|10.0.0.7||"});
}

TEST(Xtier01Request, LongListIsSplitWithinWhatTheAgentReads) {
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) texts.push_back(std::to_string(100000 + i));
  std::vector<const char*> spids;
  for (auto& t : texts) spids.push_back(t.c_str());
  auto r = xtier::build_xtier01_requests("6200", "10.0.0.7", spids);
  ASSERT_GT(r.size(), 1u);
  std::string joined;
  const std::string head = "4|xtier01|6200|";
  for (const std::string& q : r) {
    ASSERT_EQ(q.compare(0, head.size(), head), 0);
    EXPECT_LE(q.size() - head.size(), xtier::kXtierParamsMax) << q;
    joined += q.substr(head.size() + std::string("10.0.0.7|").size());
    joined.pop_back();  // the closing bar
  }
  std::string want;
  for (auto& t : texts) want += t + ",";
  EXPECT_EQ(joined, want);
}

class Xtier01Answer : public ::testing::Test {
 protected:
  void SetUp() override {
    xtier::init_cache();
    yolxtierloglevel.store(4);
    // After the count 3 come groups of instid, sid, audsid and spid: 2,13,503,2303 is the third
    // session.
    for (const char* line : {"3,1,11,501,2301,1,12,502,2302,2,13,503,2303,"}) {
      ASSERT_TRUE(xtier::read_session_list(line, &items_));
    }
    xtier::sort_items(&items_);
    copy_text(tmpl_->url, "db1");
    copy_text(tmpl_->dbhost, "10.0.0.9");
  }
  void TearDown() override { yolxtierloglevel.store(0); }

  // Applies answer and returns the messages written.
  std::string apply(const std::string& answer, int* inserted = nullptr) {
    ::testing::internal::CaptureStderr();
    int n = xtier::apply_xtier01_answer(answer.c_str(), items_, tmpl_.get());
    if (inserted != nullptr) *inserted = n;
    return ::testing::internal::GetCapturedStderr();
  }

  std::vector<xtier::SessionItem> items_;
  std::unique_ptr<xtier::XcacheEntry> tmpl_ = std::make_unique<xtier::XcacheEntry>();
};

TEST_F(Xtier01Answer, GroupsFillTheCache) {
  int n = 0;
  // The data is spid,port pairs. 2302 is missing from the answer, so two of the three items are
  // inserted.
  EXPECT_EQ(apply(kHeader + "2301,40112,2303,40118,|", &n), "");
  EXPECT_EQ(n, 2);
  auto key = std::make_unique<xtier::XcacheEntry>();
  copy_text(key->url, "db1");
  key->instid = 2;
  key->sid = 13;
  // The key carries only url, instid and sid; the same object receives the found entry.
  ASSERT_TRUE(xtier::find_by_session(*key, key.get()));
  EXPECT_EQ(key->clport, 40118u);
  EXPECT_EQ(key->audsid, 503u);
  EXPECT_STREQ(key->spid, "2303");
}

TEST_F(Xtier01Answer, MalformedAnswersStopWithTheirMessages) {
  struct Case {
    std::string answer;
    std::string messages;
    int inserted;
  };
  // Without the closing bar nothing is inserted, even from a whole pair. An unknown spid such as
  // 9999 costs only its own pair: 2301 and 2302 still go in.
  const Case cases[] = {
      {"no header at all", "Error 41 getting DB info\n", 0},
      {kHeader + "|", "YOL DB Agent Returned NULL Data\n", 0},
      {kHeader + "Request TIMED OUT\x1F", "Error 42 getting DB info\n", 0},
      {kHeader + "2301,40112", "Error 43 getting DB info\n", 0},
      {kHeader + "2301,40112,9999,40113,2302,40114,|", "Error 44 getting DB info\n", 2},
      {kHeader + "Unable to complete Request, Try Again\x1F", "DB Agent: Unable to complete Request\n", 0},
      {kHeader + "Unable to complete Request Error Code 0x00001234, 1, Try Again\x1F",
       "DB Agent: Unable to complete Request Error Code 0x00001234\n", 0},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty cache, since the count below must be its own.
    xtier::init_cache();
    int n = -1;
    EXPECT_EQ(apply(c.answer, &n), c.messages) << c.answer;
    EXPECT_EQ(n, c.inserted) << c.answer;
    EXPECT_EQ(xtier::xcache_count(), static_cast<std::size_t>(c.inserted)) << c.answer;
  }
}

TEST(SessionList, ReadsAtMostItsCountAndSkipsBadSessions) {
  struct Case {
    const char* list;
    std::vector<std::string> spids;
    const char* message;  // part of what is written, or ""
  };
  const Case cases[] = {
      {"2,1,11,501,2301,1,12,502,2302,", {"2301", "2302"}, ""},
      {"1,1,11,501,2301,1,12,502,2302,", {"2301"}, "more than 1 sessions"},
      {"5,1,11,501,2301,", {"2301"}, ""},
      {"2,1,11,501,12345678901234567890,1,12,502,2302,", {"2302"}, "Skipping session 1"},
      {"2,1,x1,501,2301,1,12,502,23|02,", {}, "Skipping session 2"},
      {"2,1,11,501,2301,1,12,", {"2301"}, "ends inside session 2"},
      {"", {}, "pids2ports: Obtained empty list.\n"},
      {"many,1,11,501,2301,", {}, "Invalid session count"},
  };
  for (const Case& c : cases) {
    std::vector<xtier::SessionItem> items;
    ::testing::internal::CaptureStderr();
    // True is expected for every list here, even an empty one or one with an unreadable count.
    EXPECT_TRUE(xtier::read_session_list(c.list, &items));
    std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> got;
    for (auto& i : items) got.push_back(i.spid);
    EXPECT_EQ(got, c.spids) << c.list;
    // The message may stand anywhere in the output; "" is found in every string and so demands
    // nothing.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.list << ": " << err;
  }
}

}  // namespace
}  // namespace velmira::testing
