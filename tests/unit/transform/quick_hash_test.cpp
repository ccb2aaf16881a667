#include "velmira/transform/quick_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace velmira::testing {
namespace {

std::int32_t hash_of(const std::u16string& s) {
  return transform::quick_hash(reinterpret_cast<const std::uint16_t*>(s.data()), s.size());
}

TEST(QuickHash, Abc) { EXPECT_EQ(hash_of(u"abc"), 489106455); }

TEST(QuickHash, EmptyAndNullGiveZero) {
  EXPECT_EQ(hash_of(u""), 0);
  EXPECT_EQ(transform::quick_hash(nullptr, 5), 0);
}

// Expected values come from an independent implementation of the algorithm;
// the cases cover each remainder, whole groups followed by a
// remainder, units above 0xFF and low bytes that read as negative.
TEST(QuickHash, GroupsAndEveryRemainder) {
  const struct {
    std::u16string text;
    std::int32_t hash;
  } cases[] = {
      {u"a", 1214652683},          {u"\u00e9", 1597912703},  // r = 1, negative low byte
      {u"ab", -1923787938},        {u"abcd", 481784108},     // r = 2, one group
      {u"abcde", 628998362},       {u"h\u00e9llo", 108360571},
      {u"\u4e2d\u6587\u00ff", -2041906670},                  // r = 3, negative low byte
      {u"zz\u00e9", 642222211},    {u"W\u00f6rter\u20ac!", 274370701},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hash_of(c.text), c.hash) << "length " << c.text.size();
  }
}

TEST(QuickHash, CountLimitsTheUnits) {
  const std::u16string s = u"abcdef";
  EXPECT_EQ(transform::quick_hash(reinterpret_cast<const std::uint16_t*>(s.data()), 3), 489106455);
}

}  // namespace
}  // namespace velmira::testing
