// The active-thread rules pushed to every registering agent.
#pragma once

#include "velmira/registry/jvm_info.h"

namespace velmira::link {

// Forgets whether Java has been asked for its rules; called at every
// listener start, so that Java is asked once per start.
void reset_rules_lookup();

// Asks Java for the rules once per listener start (getActiveRules; a
// missing method is reported and not looked for again), then sends
// "4|NoProcessing|activethreads|<rules>" to rec under its agent lock,
// removing the agent when the exchange fails. Listener thread only.
void push_active_rules(registry::JvmInfo* rec);

}  // namespace velmira::link
