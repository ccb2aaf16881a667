// Request dispatch.
#include "agent/dispatch.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "agent/jvm/active_threads.h"
#include "agent/jvm/db_data.h"
#include "agent/jvm/heap_dump.h"
#include "agent/jvm/histogram.h"
#include "agent/jvm/jvm_summary.h"
#include "agent/jvm/locals.h"
#include "agent/jvm/memory.h"
#include "agent/jvm/monitors.h"
#include "agent/jvm/threads.h"
#include "agent/log.h"
#include "agent/session.h"
#include "dorvat/xtier/proc_net.h"
#include "dorvat/xtier/xtier01.h"
#include "base/bounded_text.h"
#include "base/int_text.h"
#include "base/wire_format.h"

namespace agent {

namespace {

constexpr int kHeapDumpOptions = 11;

bool is(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

void apply_setting(const AgentRequest& r, Answer& a) {
  AgentSettings& s = agent_settings();
  const char* value = r.second != nullptr ? r.second : "";
  char text[1200];
  if (is(r.size, velmira::kLogLevelSetting)) {
    const int level = velmira::int_from_text(value);
    agent_log_level.store(level);
    velmira::format_text(text, sizeof text, "Changed yolloglevel to %d", level);
  } else if (is(r.size, velmira::kHeapDirSetting)) {
    if (value[0] == '\0' || !velmira::copy_text(s.heap_dir, value)) {
      a.error("NoProcessing: Invalid Format");
      return;
    }
    velmira::format_text(text, sizeof text, "Changed yolheapdir to %s", s.heap_dir);
    agent_log(0, "%s", text);
  } else if (is(r.size, velmira::kRetrySetting)) {
    s.retry_seconds = velmira::int_from_text(value);
    velmira::format_text(text, sizeof text, "Changed yolretry to %d", s.retry_seconds);
  } else if (is(r.size, velmira::kActiveThreadsSetting)) {
    char ignored[128];
    velmira::copy_text(s.rules_text, value);
    if (parse_rules(value, s.rules, ignored, sizeof ignored))
      velmira::format_text(text, sizeof text, "Changed activethreads to %s", s.rules_text);
    else
      velmira::format_text(text, sizeof text, "Changed activethreads to %s (ignored: %s)", s.rules_text,
                           ignored);
    agent_log(3, "%s", text);
  } else {
    a.error("NoProcessing: Unkownn argument");
    return;
  }
  a.add_clean(text);
  a.finish();
}

// The thread a "showlocals" request names: the first parameter, or the
// only one given.
const char* named(const AgentRequest& r) { return r.first != nullptr ? r.first : r.second; }

int rows_wanted(const AgentRequest& r) {
  const char* n = named(r);
  return n != nullptr ? velmira::int_from_text(n) : kHistogramDefaultRows;
}

void heap_done(const char* notice) { send_heap_notice(notice); }

// The same answer dorvat gives, from this host's kernel tables. It runs
// on a plain thread of its own: dorvat's walk switches the cancellation
// state of the thread it runs on, which a JVM thread keeps as it is.
void answer_xtier01(const char* params, Answer& a) {
  static std::once_flag opened;
  std::call_once(opened, [] { dorvat::open_proc_net_files(); });
  constexpr std::size_t kXtierAnswerMax = 65536;
  const std::size_t cap = a.capacity() > kXtierAnswerMax ? kXtierAnswerMax : a.capacity();
  std::thread worker([&] { dorvat::a_xtierfn01(params, a.data(), cap); });
  worker.join();
  a.adopt_written();
}

}  // namespace

bool dispatch_request(JNIEnv* env, const AgentRequest& r, Answer& a) {
  a.clear();
  if (is(r.command, velmira::kNoProcessing)) {
    if (is(r.size, velmira::kCzpRequest)) return false;
    apply_setting(r, a);
    return true;
  }
  if (is(r.command, velmira::kStatusCommand)) {
    if (r.size_class == 64)
      answer_status(env, a);
    else if (r.size_class == 32768)
      answer_active_threads(env, agent_settings().rules, a);
    else
      answer_summary(env, a);
    return true;
  }
  if (is(r.command, "showstack")) {
    switch (r.size_class) {
      case 256:
        answer_thread_list(env, a);
        return true;
      case 512:
        answer_stacks(env, a);
        return true;
      case 1024:
        answer_histogram(env, rows_wanted(r), a);
        return true;
      case 2048:
        answer_monitors(env, a);
        return true;
      case 4096:
        answer_locals(env, named(r), a);
        return true;
      case 8192:
        answer_active_threads(env, agent_settings().rules, a);
        return true;
      case 16384:
        answer_db_data(env, agent_config().options, a);
        return true;
      default:
        break;
    }
  } else if (is(r.command, "showmem")) {
    if (r.size_class == 512) {
      answer_memory_pools(env, a);
      return true;
    }
    if (r.size_class == 256 && r.options == kHeapDumpOptions) {
      start_heap_dump(env, agent_settings().heap_dir, jvm_identity().agent_id, heap_done, a);
      return true;
    }
  } else if (is(r.command, "xtier01")) {
    answer_xtier01(r.params != nullptr ? r.params : "", a);
    return true;
  }
  char text[160];
  velmira::format_text(text, sizeof text, "unsupported request %.40s %.20s", r.command,
                       r.size != nullptr ? r.size : "");
  a.error(text);
  return true;
}

}  // namespace agent
