// Requests that exist only in test builds (DORVAT_TEST_HOOKS): one that
// blocks for ever inside a cancellable stretch, as a request stuck in the
// kernel does, one that faults on a guarded page, and one whose answer
// fills pagebuf and one with a data race on purpose (for the sanitizer
// check of the tests' harness). Never compiled into
// the shipped program.
//
// Worker thread only, from process_data.
#pragma once

namespace dorvat {

// Runs the test request of that name ("testhook_block", "testhook_fault",
// "testhook_large", "testhook_race")
// and returns true; false for any other name.
bool run_test_hook(const char* name);

}  // namespace dorvat
