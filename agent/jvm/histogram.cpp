// The class histogram.
#include "agent/jvm/histogram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"

namespace agent {

namespace {

struct Tally {
  std::vector<jlong> count;
  std::vector<jlong> bytes;
  jlong untagged_count = 0;
  jlong untagged_bytes = 0;
};

jint JNICALL count_object(jlong class_tag, jlong size, jlong* /*tag_ptr*/, jint /*length*/, void* user_data) {
  Tally* t = static_cast<Tally*>(user_data);
  if (class_tag > 0 && static_cast<std::size_t>(class_tag) <= t->count.size()) {
    ++t->count[static_cast<std::size_t>(class_tag - 1)];
    t->bytes[static_cast<std::size_t>(class_tag - 1)] += size;
  } else {
    ++t->untagged_count;
    t->untagged_bytes += size;
  }
  return JVMTI_VISIT_OBJECTS;
}

}  // namespace

void answer_histogram(JNIEnv* env, int rows, Answer& a) {
  if (!g_jvm.can_tags) {
    a.error("this JVM does not let an agent tag objects: no class histogram");
    return;
  }
  jvmtiEnv* jvmti = g_jvm.jvmti;
  LocalFrame frame(env, 64);
  jint n = 0;
  jclass* classes = nullptr;
  if (!frame.ok() || jvmti->GetLoadedClasses(&n, &classes) != JVMTI_ERROR_NONE) {
    a.error("the loaded classes are not available");
    return;
  }
  if (env->EnsureLocalCapacity(n + 32) != 0) jni_clear(env);
  for (jint i = 0; i < n; ++i) jvmti->SetTag(classes[i], i + 1);
  Tally t;
  t.count.assign(static_cast<std::size_t>(n), 0);
  t.bytes.assign(static_cast<std::size_t>(n), 0);
  jvmtiHeapCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.heap_iteration_callback = count_object;
  const jvmtiError err = jvmti->IterateThroughHeap(0, nullptr, &callbacks, &t);
  for (jint i = 0; i < n; ++i) jvmti->SetTag(classes[i], 0);
  if (err != JVMTI_ERROR_NONE) {
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(classes));
    a.error("the heap walk failed");
    return;
  }
  std::vector<jint> order;
  jlong total_count = t.untagged_count;
  jlong total_bytes = t.untagged_bytes;
  for (jint i = 0; i < n; ++i) {
    total_count += t.count[static_cast<std::size_t>(i)];
    total_bytes += t.bytes[static_cast<std::size_t>(i)];
    if (t.count[static_cast<std::size_t>(i)] > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](jint x, jint y) {
    const jlong bx = t.bytes[static_cast<std::size_t>(x)];
    const jlong by = t.bytes[static_cast<std::size_t>(y)];
    return bx != by ? bx > by : x < y;
  });
  if (rows <= 0) rows = kHistogramDefaultRows;
  if (rows > kHistogramMaxRows) rows = kHistogramMaxRows;
  a.addf("classes%c%zu%cinstances%c%lld%cbytes%c%lld", 0x1D, order.size(), 0x1D, 0x1D,
         static_cast<long long>(total_count), 0x1D, 0x1D, static_cast<long long>(total_bytes));
  for (std::size_t k = 0; k < order.size() && k < static_cast<std::size_t>(rows); ++k) {
    const jint i = order[k];
    char name[512];
    class_name(jvmti, classes[i], name, sizeof name);
    a.rs();
    a.add_clean(name);
    a.gs();
    a.addf("%lld", static_cast<long long>(t.count[static_cast<std::size_t>(i)]));
    a.gs();
    a.addf("%lld", static_cast<long long>(t.bytes[static_cast<std::size_t>(i)]));
  }
  jvmti->Deallocate(reinterpret_cast<unsigned char*>(classes));
  a.finish();
}

}  // namespace agent
