// Java's change of the active-thread rules, pushed to all connected Java
// agents. The text and its update request are velmira/settings/
// active_thread_rules.h; the push at registration is link/rules_push.h.
#pragma once

namespace velmira::dispatch {

// Yol.yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms:
// stores rules (cut at 959 bytes), then sends "4|NoProcessing|activethreads|<rules>" to every
// Java agent on the active list, in list order, each through the whole
// exchange sequence (answer capacity 512, normal wait). An agent that fails
// is removed and the push goes on with the others. DB agents get nothing.
// Runs on the calling thread; callbacks to Java use its environment.
void push_active_thread_rules(const char* rules);

}  // namespace velmira::dispatch
