// JNI entry points of class Yollisten for the listener.
#include <cerrno>

#include "base/bounded_text.h"
#include "velmira/charts/image_store.h"
#include "velmira/common/console_messages.h"
#include "velmira/jni/console_channel_jni.h"
#include "velmira/jni/host_callbacks_jni.h"
#include "velmira/jni/java_vm.h"
#include "velmira/jni/jni_util.h"
#include "velmira/link/listener.h"
#include "velmira/settings/statcode.h"
#include "velmira/xtier/xcache.h"

using namespace velmira;

namespace {

// The listener start common to both builds; runs until destroyYol.
void start_listener(JNIEnv* env, jclass cls, link::ListenerArgs& a) {
  // Outside 0..65535 the bind would take the port's low 16 bits: another
  // port, or with 0 a free one, listened on until destroyYol.
  if (a.port < 0 || a.port > 65535) {
    char message[settings::kStatcodeCap];
    format_text(message, sizeof message, "YOL Console: Err Binding to port %d", a.port);
    settings::set_statcode(message);
    cons_error(EINVAL, "%s", message);
    return;
  }
  a.attach_host = [env, cls] {
    jni::jni_host_callbacks().attach(env, cls);
    registry::set_host_callbacks(&jni::jni_host_callbacks());
  };
  a.detach_host = [env] {
#ifdef _WIN32
    jni::close_console_channel(env);
#endif
    registry::set_host_callbacks(nullptr);
    jni::jni_host_callbacks().detach(env);
  };
#ifdef _WIN32
  a.open_message_channel = [env, cls] { jni::open_console_channel(env, cls); };
#endif
  // Push workers may remove an agent, which tells Java on their thread.
  a.attach_worker = [] { jni::attach_current_thread("velmira-push"); };
  a.detach_worker = [] { jni::detach_current_thread(); };
  // The image store and the DB session cache start empty with every start.
  a.reset_caches = [] {
    charts::initimgbuf();
    xtier::init_cache();
  };
  link::run_listener(a);
}

// The arguments both builds take (1 to 6); plain TCP until set otherwise.
link::ListenerArgs plain_args(jint port, jint consoleLogLevel, jint timeout, jint loopTimeout,
                              const char* vendorVersion) {
  link::ListenerArgs a;
  a.port = port;
  a.consoleLogLevel = consoleLogLevel;
  a.timeout = timeout;
  a.loopTimeout = loopTimeout;
  a.vendorVersion = vendorVersion;
  a.secure = 0;
  return a;
}

}  // namespace

extern "C" {

#ifdef _WIN32
// The Windows build has no TLS: arguments 1 to 6 only, as with secure 0.
JNIEXPORT void JNICALL VELMIRA_REMOTE(Yollisten_initvar)(JNIEnv* env, jclass cls, jint port,
                                                         jint consoleLogLevel, jint timeout,
                                                         jint loopTimeout, jstring vendorVersion,
                                                         jstring /*versionText*/) {
  jni::ScopedUtfChars vendor(env, vendorVersion);
  link::ListenerArgs a = plain_args(port, consoleLogLevel, timeout, loopTimeout, vendor.get());
  start_listener(env, cls, a);
}
#else
JNIEXPORT void JNICALL VELMIRA_REMOTE(Yollisten_initvar)(JNIEnv* env, jclass cls, jint port,
                                                         jint consoleLogLevel, jint timeout,
                                                         jint loopTimeout, jstring vendorVersion,
                                                         jstring /*versionText*/, jint secure,
                                                         jstring walletLocation,
                                                         jstring walletPassword) {
  jni::ScopedUtfChars vendor(env, vendorVersion);
  jni::ScopedUtfChars location(env, walletLocation);
  jni::ScopedUtfChars password(env, walletPassword);
  link::ListenerArgs a = plain_args(port, consoleLogLevel, timeout, loopTimeout, vendor.get());
  a.secure = secure;
  a.walletLocation = location.get();
  a.walletPassword = password.get();
  start_listener(env, cls, a);
}
#endif

JNIEXPORT void JNICALL VELMIRA_REMOTE(Yollisten_destroyYol)(JNIEnv*, jclass) {
  link::request_listener_stop();
}

}  // extern "C"
