// JNI entry point Yol.yolreq and the copy of its result into the caller's
// string buffer (fields "value" [C and "count" I of any class).
#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>

#include "velmira/common/console_messages.h"
#include "velmira/dispatch/request_args.h"
#include "velmira/dispatch/widen.h"
#include "velmira/dispatch/yolreq.h"
#include "velmira/jni/jni_util.h"
#include "velmira/jni/request_arg_text.h"

using namespace velmira;
using velmira::jni::RequestArgText;

static_assert(sizeof(jchar) == sizeof(std::uint16_t));

namespace {

// Positions of the host name and agent identifier among the arguments.
constexpr jsize kHostArg = 1;
constexpr jsize kAgentIdArg = 2;

// Answers up to this many characters are widened on the stack and stored
// with one SetCharArrayRegion; longer ones straight into the array.
constexpr std::size_t kStackWiden = 4096;

// Widens each byte of text to one character (Latin-1) into the array of
// "value" from index 0 and stores the number of characters in "count". A
// text longer than the array is cut at the array's length. A short text is
// widened into a buffer of the call and copied in with one call; a long
// one straight into the array, in a critical section around one pass over
// the text with no JNI call inside it.
//
// The local references of the call (the array, the arguments, the class)
// are left to the VM, which frees them when the native method returns: a
// call holds at most ten, within the sixteen every native method may use.
void StringBufferCopy(JNIEnv* env, jobject buffer, jfieldID value, jfieldID count,
                      std::string_view text) {
  auto array = static_cast<jcharArray>(env->GetObjectField(buffer, value));
  std::size_t room = array != nullptr ? static_cast<std::size_t>(env->GetArrayLength(array)) : 0;
  std::size_t n = std::min(text.size(), room);
  if (n > 0 && n <= kStackWiden) {
    // n is within the length of this very array: the call cannot throw.
    jchar chars[kStackWiden];
    dispatch::widen_latin1(text.data(), n, reinterpret_cast<std::uint16_t*>(chars));
    env->SetCharArrayRegion(array, 0, static_cast<jsize>(n), chars);
  } else if (n > 0) {
    void* chars = env->GetPrimitiveArrayCritical(array, nullptr);
    if (chars == nullptr) {
      // No memory for a copy of the array: nothing is stored.
      if (env->ExceptionCheck()) env->ExceptionClear();
      n = 0;
    } else {
      dispatch::widen_latin1(text.data(), n, static_cast<std::uint16_t*>(chars));
      env->ReleasePrimitiveArrayCritical(array, chars, 0);
    }
  }
  env->SetIntField(buffer, count, static_cast<jint>(n));
}

// The fields "value" and "count" of the result buffer's class, looked up
// for the first class seen and kept with a weak reference to it: ids stay
// valid while their class is loaded, and a class that was unloaded (its
// weak reference cleared) never matches again. Other classes are looked up
// on each call.
struct BufferFields {
  jweak cls;
  jfieldID value;
  jfieldID count;
};
std::atomic<const BufferFields*> cached_fields{nullptr};

// The fields of buffer's class, or false (no exception left pending).
bool find_buffer_fields(JNIEnv* env, jobject buffer, jfieldID* value, jfieldID* count) {
  const jclass cls = env->GetObjectClass(buffer);
  const BufferFields* known = cached_fields.load(std::memory_order_acquire);
  if (known != nullptr && env->IsSameObject(cls, known->cls)) {
    *value = known->value;
    *count = known->count;
    return true;
  }
  *value = env->GetFieldID(cls, "value", "[C");
  *count = *value != nullptr ? env->GetFieldID(cls, "count", "I") : nullptr;
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (*value == nullptr || *count == nullptr) return false;
  if (known == nullptr) {
    jweak weak = env->NewWeakGlobalRef(cls);
    if (weak == nullptr) {
      if (env->ExceptionCheck()) env->ExceptionClear();
      return true;
    }
    // Kept for the life of the process; a thread that loses the race drops its own.
    auto* mine = new BufferFields{weak, *value, *count};
    const BufferFields* expected = nullptr;
    if (!cached_fields.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
      env->DeleteWeakGlobalRef(weak);
      delete mine;
    }
  }
  return true;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_yolreq)(JNIEnv* env, jclass, jobject buffer,
                                                             jobjectArray args) {
  // The result fields are found before anything can be stored.
  jfieldID value = nullptr;
  jfieldID count = nullptr;
  if (buffer == nullptr || !find_buffer_fields(env, buffer, &value, &count)) {
    cons_msg("YOL Cons Err Processing Request: %u %s\n", 1u, "Invalid result buffer");
    return dispatch::kReqFailed;
  }

  RequestArgText arg[dispatch::kRequestArgCount];
  const char* texts[dispatch::kRequestArgCount] = {};
  std::size_t utf_bytes = 0;
  jsize given = args != nullptr ? env->GetArrayLength(args) : 0;
  for (jsize i = 0; i < std::min<jsize>(given, dispatch::kRequestArgCount); ++i) {
    // The host name and agent identifier are compared with the record's
    // texts: they are taken back to record bytes.
    arg[i].read(env, static_cast<jstring>(env->GetObjectArrayElement(args, i)),
                i == kHostArg || i == kAgentIdArg);
    utf_bytes += arg[i].utf_size();
    texts[i] = arg[i].get();
  }

  dispatch::RequestArgs request = dispatch::read_request_args(texts);
  // The length limit counts the texts as the VM gives them.
  request.total_bytes = utf_bytes;
  dispatch::RequestResult result;
  int code = dispatch::yolreq(request, &result);
  StringBufferCopy(env, buffer, value, count, result.text());
  return code;
}
