// Java names from JVMTI values, active-thread rules, reconnect pauses.
#include <gtest/gtest.h>
#include <jvmti.h>

#include <string>

#include "agent/backoff.h"
#include "agent/rules.h"
#include "agent/type_names.h"

namespace agent {
namespace {

TEST(AgentTypeNames, ClassNamesFromSignatures) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ljava/lang/String;", "java.lang.String"},
      {"[I", "int[]"},
      {"[[Ljava/lang/Object;", "java.lang.Object[][]"},
      {"J", "long"},
      {"Lvelmira/agentdemo/DemoApp$Allocated;", "velmira.agentdemo.DemoApp$Allocated"},
      {"odd", "odd"},
      {"", ""},
  };
  for (const auto& [sig, name] : cases) {
    char out[128];
    class_name_from_signature(sig, out, sizeof out);
    EXPECT_STREQ(out, name) << sig;
  }
  char small[6];
  class_name_from_signature("Ljava/lang/String;", small, sizeof small);
  EXPECT_STREQ(small, "java.");
}

TEST(AgentTypeNames, JavaThreadStates) {
  const int alive = JVMTI_THREAD_STATE_ALIVE;
  const std::pair<int, const char*> cases[] = {
      {0, "NEW"},
      {JVMTI_THREAD_STATE_TERMINATED, "TERMINATED"},
      {alive | JVMTI_THREAD_STATE_RUNNABLE, "RUNNABLE"},
      {alive | JVMTI_THREAD_STATE_RUNNABLE | JVMTI_THREAD_STATE_IN_NATIVE, "RUNNABLE"},
      {alive | JVMTI_THREAD_STATE_BLOCKED_ON_MONITOR_ENTER, "BLOCKED"},
      {alive | JVMTI_THREAD_STATE_WAITING | JVMTI_THREAD_STATE_WAITING_INDEFINITELY |
           JVMTI_THREAD_STATE_PARKED,
       "WAITING"},
      {alive | JVMTI_THREAD_STATE_WAITING | JVMTI_THREAD_STATE_WAITING_WITH_TIMEOUT |
           JVMTI_THREAD_STATE_SLEEPING,
       "TIMED_WAITING"},
  };
  for (const auto& [flags, name] : cases) EXPECT_STREQ(java_state_name(flags), name) << flags;
}

TEST(AgentRules, PairsAndDefaults) {
  ActiveRules r;
  char ignored[64];
  EXPECT_TRUE(parse_rules("", r, ignored, sizeof ignored));
  EXPECT_EQ(r.cpu_ms, 0);
  EXPECT_EQ(r.max_threads, 100);
  EXPECT_EQ(r.frames, 5);
  EXPECT_TRUE(parse_rules("cpums=20, maxthreads=3,frames=0", r, ignored, sizeof ignored));
  EXPECT_EQ(r.cpu_ms, 20);
  EXPECT_EQ(r.max_threads, 3);
  EXPECT_EQ(r.frames, 0);
}

TEST(AgentRules, UnknownAndBadPairsAreIgnoredAndNamed) {
  ActiveRules r;
  char ignored[64];
  EXPECT_FALSE(parse_rules("maxthreads=200,colour=red,frames=65", r, ignored, sizeof ignored));
  EXPECT_STREQ(ignored, "colour=red");
  EXPECT_EQ(r.max_threads, 200);
  EXPECT_EQ(r.frames, 5);
  EXPECT_FALSE(parse_rules("maxthreads=0", r, ignored, sizeof ignored));
  EXPECT_EQ(r.max_threads, 100);
}

TEST(AgentBackoff, GrowsToTheCapWithJitterAndStartsAgainAfterReset) {
  Backoff b(12345);
  int prev_hi = 0;
  for (int i = 0; i < 12; ++i) {
    const int ms = b.next_ms(10);
    const int hi = std::min(kFirstPauseMs << std::min(i, 20), 10000);
    EXPECT_GE(ms, hi / 2) << i;
    EXPECT_LE(ms, hi) << i;
    EXPECT_GE(hi, prev_hi);
    prev_hi = hi;
  }
  b.reset();
  EXPECT_LE(b.next_ms(10), kFirstPauseMs);
  // Two agents with different seeds do not pause alike every time.
  Backoff x(1), y(2);
  bool differ = false;
  for (int i = 0; i < 8; ++i) differ = differ || x.next_ms(60) != y.next_ms(60);
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace agent
