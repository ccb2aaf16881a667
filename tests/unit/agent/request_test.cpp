// Framing and splitting of the console's requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/request.h"

namespace agent {
namespace {

// Seven bytes, spelled out here so that the tests pin the wire form itself and not whatever a
// header says.
const std::string kTerm = "|\t|\t\t||";

// One call stands for one receive. The length goes along explicitly, so the bytes need no closing
// NUL.
FrameStep feed(RequestFrame& f, const std::string& s) { return f.add(s.data(), s.size()); }

TEST(AgentRequestFrame, OneRequestInOneReceive) {
  RequestFrame f;
  ASSERT_EQ(feed(f, "1|showstack|256" + kTerm), FrameStep::kComplete);
  EXPECT_STREQ(f.text(), "1|showstack|256");
}

TEST(AgentRequestFrame, SplitAcrossReceivesEvenInsideTheTerminator) {
  const std::string req = "65|showstack|512" + kTerm;
  // The request has 16 bytes of text and 7 of terminator, so the cuts run from 1 to 22: 16 leaves
  // the whole text without its terminator, and 17 to 22 fall inside the terminator. Neither half
  // is ever empty.
  for (std::size_t cut = 1; cut < req.size(); ++cut) {
    RequestFrame f;
    EXPECT_EQ(feed(f, req.substr(0, cut)), FrameStep::kNeedMore) << cut;
    ASSERT_EQ(feed(f, req.substr(cut)), FrameStep::kComplete) << cut;
    EXPECT_STREQ(f.text(), "65|showstack|512") << cut;
  }
}

TEST(AgentRequestFrame, BytesAfterTheTerminatorHideIt) {
  RequestFrame f;
  // The terminator counts only as the last bytes held. One byte behind it and the frame goes on
  // waiting.
  EXPECT_EQ(feed(f, "1|showstack|256" + kTerm + "x"), FrameStep::kNeedMore);
}

TEST(AgentRequestFrame, PingOnlyWhenNothingIsHeld) {
  RequestFrame f;
  EXPECT_EQ(f.add("PING\0", 5), FrameStep::kPing);
  EXPECT_EQ(f.add("PING", 4), FrameStep::kPing);
  // What follows the NUL does not matter: the ping is known by its text up to there.
  EXPECT_EQ(f.add("PING\0junk", 9), FrameStep::kPing);
  EXPECT_EQ(feed(f, "1|show"), FrameStep::kNeedMore);
  EXPECT_EQ(f.add("PING\0", 5), FrameStep::kNeedMore);  // part of the request now
  // The frame still holds the start of a request, so these bytes join it as well.
  EXPECT_EQ(f.add("PINGS", 5), FrameStep::kNeedMore);
}

TEST(AgentRequestFrame, AnOverLongRequestIsDroppedUpToItsTerminatorAndTheNextOneWorks) {
  RequestFrame f;
  // No terminator in here, so only the length can make the frame give up on it. The split at 10000
  // below needs kRequestMax to be at least 9990, or substr would throw.
  const std::string big(kRequestMax + 10, 'a');
  EXPECT_EQ(feed(f, big.substr(0, 10000)), FrameStep::kNeedMore);
  EXPECT_EQ(feed(f, big.substr(10000)), FrameStep::kNeedMore);
  // The terminator split over two receives while dropping.
  EXPECT_EQ(feed(f, "bbb|\t|"), FrameStep::kNeedMore);
  // Three bytes of the terminator came with the last receive and four come now. The frame must
  // remember the tail while dropping, and it reports the overlong request only here, once its end
  // is known.
  EXPECT_EQ(feed(f, "\t\t||"), FrameStep::kTooLong);
  ASSERT_EQ(feed(f, "4|NoProcessing|yolretry|5" + kTerm), FrameStep::kComplete);
  EXPECT_STREQ(f.text(), "4|NoProcessing|yolretry|5");
}

TEST(AgentRequestFrame, ExactlyTheLongestRequestIsKept) {
  RequestFrame f;
  // Text and terminator together come to kRequestMax, so the limit counts the terminator too.
  std::string req(kRequestMax - kTerm.size(), 'z');
  req.replace(0, 2, "1|");
  ASSERT_EQ(feed(f, req + kTerm), FrameStep::kComplete);
  EXPECT_EQ(std::strlen(f.text()), req.size());
}

// A request and the parts expected from it. A nullptr means the parser must leave that part null;
// an empty string would not do.
struct Split {
  const char* text;
  int options;
  const char* command;
  const char* size;
  const char* first;
  const char* second;
  const char* params;
};

TEST(AgentParseRequest, TheShapesTheConsoleSends) {
  // Behind the size, a lone part goes to second, while of several the first goes to first and the
  // rest, bars included, to second: "a|b|c" gives "a" and "b|c". A "^" gives null, yet stays as it
  // is in params. With NoProcessing nothing is split off, so "/a|b" is all second. Options that
  // are no number read as 0.
  const Split cases[] = {
      {"1|showstack|256", 1, "showstack", "256", nullptr, nullptr, "256"},
      {"1|showstack|4096|demo-parked|x", 1, "showstack", "4096", "demo-parked", "x", "4096|demo-parked|x"},
      {"1|showstack|4096|only-second", 1, "showstack", "4096", nullptr, "only-second", "4096|only-second"},
      {"1|showstack|4096|^|^", 1, "showstack", "4096", nullptr, nullptr, "4096|^|^"},
      {"1|showstack|4096|a|b|c", 1, "showstack", "4096", "a", "b|c", "4096|a|b|c"},
      {"4|NoProcessing|activethreads|cpums=5,frames=2", 4, "NoProcessing", "activethreads", nullptr,
       "cpums=5,frames=2", "activethreads|cpums=5,frames=2"},
      {"4|NoProcessing|yolheapdir|/a|b", 4, "NoProcessing", "yolheapdir", nullptr, "/a|b", "yolheapdir|/a|b"},
      {"4|NoProcessing|CZPRequest", 4, "NoProcessing", "CZPRequest", nullptr, nullptr, "CZPRequest"},
      {"4|xtier01|6200|10.0.0.7|2301,2302,|", 4, "xtier01", "6200", "10.0.0.7", "2301,2302,|",
       "6200|10.0.0.7|2301,2302,|"},
      {"2|showyol", 2, "showyol", nullptr, nullptr, nullptr, nullptr},
      {"x|showyol|64", 0, "showyol", "64", nullptr, nullptr, "64"},
  };
  for (const Split& c : cases) {
    char text[256];
    // Each case parses its own writable copy. The size ends at its bar while params runs on past
    // it, so params needs a buffer apart from the text.
    std::strcpy(text, c.text);
    char params[256];
    AgentRequest r;
    ASSERT_TRUE(parse_request(text, r, params, sizeof params)) << c.text;
    auto same = [&](const char* got, const char* want, const char* what) {
      if (want == nullptr)
        EXPECT_EQ(got, nullptr) << c.text << " " << what;
      else
        EXPECT_STREQ(got, want) << c.text << " " << what;
    };
    EXPECT_EQ(r.options, c.options) << c.text;
    same(r.command, c.command, "command");
    same(r.size, c.size, "size");
    same(r.first, c.first, "first");
    same(r.second, c.second, "second");
    same(r.params, c.params, "params");
  }
}

TEST(AgentParseRequest, NoCommandIsMalformed) {
  // "1|" has its bar but an empty command, which is refused like a missing one. "showstack"
  // without a bar is only the options part.
  for (const char* t : {"", "1", "1|", "showstack"}) {
    char text[32];
    std::strcpy(text, t);
    char params[32];
    AgentRequest r;
    EXPECT_FALSE(parse_request(text, r, params, sizeof params)) << t;
  }
}

}  // namespace
}  // namespace agent
