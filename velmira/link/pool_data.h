// Telling Java about a registration and applying its answer.
#pragma once

namespace velmira::link {

// Calls informAgentConnect for the record in slot of the kind's table and
// applies the answer: pool name, JVM name and Java-side number are stored;
// a different log level is sent to the agent ("yolloglevel") and stored
// when the exchange succeeds; a heap directory is sent ("yolheapdir").
// addresses and input_arguments may be null (absent). Returns 1 when the
// answer was complete up to the log-level field, else 0. Runs on the
// listener thread without any lock held; takes the agent lock around each
// exchange.
int get_pool_data(int slot, int isDb, const char* addresses, const char* pool,
                  const char* input_arguments, int optimization_level);

}  // namespace velmira::link
