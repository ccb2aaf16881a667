// The active-thread rules handed to every registering agent.
#pragma once

namespace velmira::link {

// Forgets whether Java has been asked for its rules; called at every
// listener start, so that Java is asked once per start.
void reset_rules_lookup();

// Asks Java for the rules once per listener start (getActiveRules; a
// missing method is reported and not looked for again) and keeps them
// (settings::set_active_thread_rules) for the pushes that send them
// (velmira/channel/registration_pushes.h). Listener thread only.
void look_up_active_rules();

}  // namespace velmira::link
