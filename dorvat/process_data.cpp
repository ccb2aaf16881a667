// Executing one request.
#include "dorvat/process_data.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "dorvat/agent_settings.h"
#include "dorvat/link.h"
#include "dorvat/log.h"
#include "dorvat/receive.h"
#include "dorvat/worker.h"
#include "dorvat/xtier/xtier01.h"
#include "base/bounded_text.h"
#include "base/wire_format.h"
#include "base/xtier01_format.h"
#ifdef DORVAT_TEST_HOOKS
#include "dorvat/test_hooks.h"
#endif

namespace dorvat {

// Takes the request text in buf apart in place, picks the work by name and sends the text that
// work leaves in pagebuf. request_pending is the gate: nothing runs while it is 0, and it is
// cleared only after the send, so a main thread that cancels the worker before then still finds
// the request unanswered. The parameter pointer is needed past the dispatch, because it also
// decides whether an answer is sent.
char pagebuf[kPageBufSize];
int request_flags = 0;

namespace {

// Room for the answer, leaving jatsend the room for the terminator.
constexpr std::size_t kAnswerCap = kPageBufSize - kTerminatorLen - 1;

}  // namespace

void process_data() {
  ch_pid.store(::getpid());
  if (request_pending.load() == 0) return;

  if (char* end = std::strstr(buf, kTerminator)) *end = '\0';
  timeval start{};
  ::gettimeofday(&start, nullptr);

  char* name = std::strchr(buf, '|');
  name = name != nullptr ? name + 1 : buf + std::strlen(buf);
  char* params = std::strchr(name, '|');
  if (params != nullptr) *params++ = '\0';

  if (std::strcmp(name, velmira::kXtierRequestName) == 0) {
    if (params != nullptr) {
      a_xtierfn01(params, pagebuf, kAnswerCap);
    } else {
      dv_msg("\nYol Agent: Null parameters for request %s", velmira::kXtierRequestName);
      velmira::format_text(pagebuf, kAnswerCap, "ERROR Null parameters for request %s",
                           velmira::kXtierRequestName);
    }
  } else if (std::strcmp(name, velmira::kNoProcessing) == 0) {
    if (params == nullptr) {
      velmira::copy_text(pagebuf, kAnswerCap, "NoProcessing: Invalid Format");
    } else {
      // The settings cut their copy of the text; CZPRequest is compared
      // on the whole parameter text below.
      char setting[kMaxRequest + 1];
      velmira::copy_text(setting, params);
      apply_setting(setting, pagebuf, kAnswerCap);
    }
#ifdef DORVAT_TEST_HOOKS
  } else if (run_test_hook(name)) {
#endif
  } else {
    velmira::copy_text(pagebuf, kAnswerCap, "DB Agent");
  }

  timeval stop{};
  ::gettimeofday(&stop, nullptr);
  long long usec = (stop.tv_sec - start.tv_sec) * 1000000LL + (stop.tv_usec - start.tv_usec);
  dv_log(3, "Yol Agent: Process Data - process time : %u sec,%u usec\n", static_cast<unsigned>(usec / 1000000),
         static_cast<unsigned>(usec % 1000000));

  if (params == nullptr || std::strcmp(params, velmira::kCzpRequest) != 0) jatsend(pagebuf, kPageBufSize);
  request_pending.store(0);
}

}  // namespace dorvat
