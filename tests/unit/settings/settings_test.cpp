// The request gate over the registry records.
#include "velmira/settings/settings.h"

#include <gtest/gtest.h>

#include "velmira/registry/registry.h"

namespace velmira::testing {
namespace {

// Checks which request ids allow_request lets through, given the shared registry records.
// registry_init runs before each test; the test then fills one record under registry_lock and
// changes one field at a time, so each refusal of id 0 has a single cause.
class RequestGateTest : public ::testing::Test {
 protected:
  void SetUp() override { registry::registry_init(); }
};

TEST_F(RequestGateTest, AllowRequestNeedsIdStatusAndFreeLock) {
  registry::JvmInfo* r;
  {
    velmira::MutexLock hold(registry::registry_lock);
    r = registry::take_free_record(registry::java_agents);
    r->id = 0;
    r->status = 'A';
  }
  EXPECT_EQ(settings::allow_request(0), 1);
  r->busy = 1;
  EXPECT_EQ(settings::allow_request(0), 0);
  r->busy = 0;
  // busy is 0 again, so the status alone refuses.
  r->status = 'D';
  EXPECT_EQ(settings::allow_request(0), 0);
  EXPECT_EQ(settings::allow_request(1), 0);  // never used
  EXPECT_EQ(settings::allow_request(-2), 1);
  EXPECT_EQ(settings::allow_request(-1), 0);
  EXPECT_EQ(settings::allow_request(256), 0);
}

}  // namespace
}  // namespace velmira::testing
