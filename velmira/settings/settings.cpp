// Console settings and the request gate.
#include "velmira/settings/settings.h"

#include <algorithm>
#include <thread>

#include "velmira/registry/registry.h"

namespace velmira::settings {

std::atomic<int> yoltimeout{kDefaultTimeout};
std::atomic<int> yollooptimeout{kDefaultLoopTimeout};
std::atomic<int> yolwarmbuffers{kDefaultWarmBuffers};
std::atomic<int> yolxcachelimit{kDefaultXcacheLimit};
std::atomic<int> yoladmissionthreads{default_admission_threads()};

int default_admission_threads() {
  // hardware_concurrency gives 0 when it cannot tell.
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cpus, 1, kMaxDefaultAdmissionThreads);
}

int set_log_level(int level) {
  yolloglevel.store(level);
  cons_msg("Yol Console : Changed console's log level to %d\n", level);
  return level;
}

int set_xtier_log_level(int level) {
  yolxtierloglevel.store(level);
  cons_msg("Yol Console : Changed cross tier loglevel to %d\n", level);
  return level;
}

int set_timeout(int seconds) {
  yoltimeout.store(seconds);
  cons_msg("Yol Console : Changed console's request timeout to %d\n", seconds);
  return seconds;
}

int set_loop_timeout(int seconds) {
  yollooptimeout.store(seconds);
  cons_msg("Yol Console : Changed console's loop request timeout to %d\n", seconds);
  return seconds;
}

int set_warm_buffers(int count) {
  yolwarmbuffers.store(count);
  cons_msg("Yol Console : Changed console's warm answer buffers to %d\n", count);
  return count;
}

int set_xcache_limit(int entries) {
  yolxcachelimit.store(entries);
  cons_msg("Yol Console : Changed console's session cache limit to %d\n", entries);
  return entries;
}

int set_admission_threads(int count) {
  yoladmissionthreads.store(count);
  cons_msg("Yol Console : Changed console's admission threads to %d\n", count);
  return count;
}

void init_settings(int level, int timeout, int loop_timeout) {
  yolloglevel.store(level);
  yolxtierloglevel.store(level);
  // Only 0 selects the default; a negative value is stored as given.
  yoltimeout.store(timeout == 0 ? kDefaultTimeout : timeout);
  yollooptimeout.store(loop_timeout == 0 ? kDefaultLoopTimeout : loop_timeout);
}

int allow_request(int slot) {
  if (slot == -2) return 1;
  registry::JvmInfo* rec = registry::java_slot(slot);
  if (rec == nullptr) return 0;
  // id and status are written under registry_lock at registration.
  MutexLock hold(registry::registry_lock);
  return rec->id == slot && rec->status == registry::kRecordActive && rec->busy.load() != 1 ? 1 : 0;
}

}  // namespace velmira::settings
