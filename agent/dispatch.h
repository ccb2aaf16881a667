// One request of the console, answered from the JVM.
//
//   showyol 64       the status probe            showyol 128 (and others)  the JVM summary
//   showyol 32768    active threads (long wait)  showstack 256   thread list
//   showstack 512    stacks                      showstack 1024  class histogram (first N)
//   showstack 2048   monitors and deadlocks      showstack 4096  locals (all or one thread)
//   showstack 8192   active threads              showstack 16384 database connections
//   showmem 512      memory pools, collectors    showmem 256     heap dump (options 11)
//   xtier01          dorvat's answer from this host's kernel tables
//   NoProcessing     yolloglevel, yolheapdir, yolretry, activethreads; CZPRequest (no answer)
//
// Anything else is answered with an error text.
//
// The link thread only.
#pragma once

#include <jni.h>

#include "agent/answer.h"
#include "agent/request.h"

namespace agent {

// Fills a with the answer to r; false when the request takes no answer.
bool dispatch_request(JNIEnv* env, const AgentRequest& r, Answer& a);

}  // namespace agent
