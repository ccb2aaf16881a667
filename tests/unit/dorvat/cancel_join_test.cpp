// Cancel and bounded join of a thread.
#include "dorvat/cancel_join.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace dorvat::testing {
namespace {

void* sleep_until_cancelled(void*) {
  for (;;) ::sleep(1);  // a cancellation point
  return nullptr;
}

// g_release lets the thread go, and g_ended shows that it ran on after cancel_and_join had given
// up on it.
std::atomic<bool> g_release{false};
std::atomic<bool> g_ended{false};

// Outside any cancellable stretch until released.
void* ignore_cancel(void*) {
  // With cancelling disabled a request only stays pending, so the sleeps in the loop below do not
  // end the thread.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_ended.store(true);
  return nullptr;
}

TEST(CancelJoin, ThreadAtACancellationPointIsJoined) {
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, sleep_until_cancelled, nullptr), 0);
  EXPECT_TRUE(cancel_and_join(t, 5));
}

TEST(CancelJoin, ThreadThatDoesNotEndIsDetachedAndRunsOn) {
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, ignore_cancel, nullptr), 0);
  EXPECT_FALSE(cancel_and_join(t, 0));
  g_release.store(true);
  // A detached thread cannot be joined, so the flag is polled: 5000 sleeps of 1 ms bound the wait
  // at roughly five seconds.
  for (int i = 0; i < 5000 && !g_ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(g_ended.load());
}

}  // namespace
}  // namespace dorvat::testing
