// What the agent tells about the JVM as a whole: its identity (read once
// when the agent thread starts, the registration's fields) and the
// summary of "showyol".
//
// jvm_identity() is filled by load_identity on the agent's link thread
// before the first registration and only read afterwards.
#pragma once

#include <jni.h>

#include "agent/answer.h"
#include "agent/options.h"

namespace agent {

// The system properties that name the JVM and its group to the console.
constexpr char kJvmIdProperty[] = "velmira.jvm.id";
constexpr char kJvmGroupIdProperty[] = "velmira.jvm.group";

struct JvmIdentity {
  char vendor[128] = "";       // java.vendor
  char version[128] = "";      // java.version
  char vm_name[128] = "";      // java.vm.name
  char os_name[128] = "";      // os.name
  char user[128] = "";         // user.name
  char agent_id[kIdCap] = "";  // the id option, or the process id
  char pool[kPoolCap] = "";
  char jvm_id[128] = "";        // the property, "^" when not set
  char jvm_group_id[128] = "";  // the property, "^" when not set
  char rmi_port[16] = "";       // the JMX remote port property, when set
  char addresses[1024] = "";    // "address,name," per interface
  char input_arguments[1536] = "";
  long long max_heap_mb = 0;
  int cpu_count = 0;
  long long start_ms = 0;  // RuntimeMXBean.getStartTime
};

const JvmIdentity& jvm_identity();
void load_identity(JNIEnv* env, const AgentOptions& opts);

// "showyol" 64, the status probe: "Active" GS vm name GS version GS pid GS
// uptime-ms, without the end mark (the console lists it inside its own
// record).
void answer_status(JNIEnv* env, Answer& a);

// "showyol" 128: one line per item, name GS value: vm, vendor, version,
// pid, uptime-ms, input-arguments, heap-used, heap-committed, heap-max,
// nonheap-used, nonheap-committed, threads, daemon-threads,
// peak-threads, classes-loaded, process-cpu-ms, gc-count, gc-time-ms.
void answer_summary(JNIEnv* env, Answer& a);

}  // namespace agent
