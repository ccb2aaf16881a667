// Stopping a thread that runs its work in cancellable stretches
// (cancel_window.h): cancel it, then wait a bounded time for it to end.
#pragma once

#include <pthread.h>

namespace dorvat {

// Cancels thread and joins it within seconds. True when it ended; false
// when it did not, and then it is detached, left to end at its next
// cancellable stretch: whatever it uses must stay with it.
bool cancel_and_join(pthread_t thread, int seconds);

}  // namespace dorvat
