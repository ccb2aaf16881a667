// The JVMTI entry points. Loaded at start (-agentpath) or into a running
// JVM (the JDK's attach mechanism: jcmd PID JVMTI.agent_load), both take
// the same steps: parse the options into one value, check the password
// file and the wallet, get the JVMTI environment and its capabilities,
// and start the link thread, a JVMTI agent thread (a daemon). Loaded at
// start, the thread waits for VMInit, the first moment Java code can run.
//
// A bad option fails the load with one line naming it and a non-zero
// code: at start the JVM then stops, as for any agent; at attach it stays
// up.
#include <dlfcn.h>
#include <jni.h>
#include <jvmti.h>

#include <atomic>
#include <cstring>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/log.h"
#include "agent/options.h"
#include "agent/session.h"
#include "securechannel/secret.h"
#include "securechannel/wallet.h"
#include "base/bounded_text.h"

namespace agent {

namespace {

// Load results, one per reason, for the JVM's (or jcmd's) report.
constexpr jint kLoadOk = JNI_OK;
constexpr jint kBadOptions = 2;
constexpr jint kBadWallet = 3;
constexpr jint kNoJvmti = 4;
constexpr jint kAlreadyLoaded = 5;
constexpr jint kNoThread = 6;

std::atomic<bool> g_loaded{false};

void JNICALL link_thread(jvmtiEnv* /*jvmti*/, JNIEnv* env, void* /*arg*/) { run_session(env); }

bool start_link_thread(JNIEnv* env) {
  LocalFrame frame(env, 16);
  if (!frame.ok()) return false;
  jclass thread_class = env->FindClass("java/lang/Thread");
  jmethodID ctor =
      thread_class != nullptr ? env->GetMethodID(thread_class, "<init>", "(Ljava/lang/String;)V") : nullptr;
  jstring name = ctor != nullptr ? env->NewStringUTF("velmira-agent") : nullptr;
  jobject thread = name != nullptr ? env->NewObject(thread_class, ctor, name) : nullptr;
  if (!jni_clear(env) || thread == nullptr) return false;
  return g_jvm.jvmti->RunAgentThread(thread, link_thread, nullptr, JVMTI_THREAD_NORM_PRIORITY) ==
         JVMTI_ERROR_NONE;
}

void JNICALL on_vm_init(jvmtiEnv* /*jvmti*/, JNIEnv* env, jthread /*thread*/) {
  if (!start_link_thread(env)) agent_msg("the agent thread could not start; the agent does nothing");
}

// The JVM unloads an agent whose attach failed and then logs the
// library's name from memory the unload freed (JDK 17); kept loaded, the
// name stays valid, and a later attach finds the library as it was.
void stay_loaded() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&stay_loaded), &info) != 0 && info.dli_fname != nullptr)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void JNICALL on_vm_death(jvmtiEnv* /*jvmti*/, JNIEnv* /*env*/) { agent_stopping.store(true); }

// The wallet opens with the password now, while a bad one can still fail
// the load; the TLS layer would otherwise end the process later.
bool check_wallet(AgentConfig& cfg, char* error, std::size_t cap) {
  if (!cfg.options.secure) return true;
  if (!read_password_file(cfg.options.password_file, cfg.password, sizeof cfg.password, error, cap))
    return false;
  securechannel::Wallet w;
  const securechannel::WalletStatus status = securechannel::wallet_open(cfg.options.wallet, cfg.password, &w);
  if (!status.ok()) {
    velmira::format_text(error, cap, "wallet \"%.200s\" does not open with the password of %.200s (error %d)",
                         cfg.options.wallet, cfg.options.password_file, status.code());
    securechannel::clear_secret(cfg.password, sizeof cfg.password);
    return false;
  }
  securechannel::wallet_free(&w);
  return true;
}

jint agent_init(JavaVM* vm, const char* options, bool at_start) {
  char error[kOptionErrorCap];
  AgentConfig& cfg = agent_config();
  if (g_loaded.load()) {
    agent_msg("already loaded in this JVM; the second load is refused");
    return kAlreadyLoaded;
  }
  AgentOptions parsed;
  if (!parse_agent_options(options, parsed, error, sizeof error)) {
    agent_msg("%s", error);
    return kBadOptions;
  }
  if (g_loaded.exchange(true)) {
    agent_msg("already loaded in this JVM; the second load is refused");
    return kAlreadyLoaded;
  }
  cfg.options = parsed;
  if (!check_wallet(cfg, error, sizeof error)) {
    agent_msg("%s", error);
    g_loaded.store(false);
    return kBadWallet;
  }
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK || jvmti == nullptr) {
    agent_msg("no JVMTI environment in this JVM");
    g_loaded.store(false);
    return kNoJvmti;
  }
  g_jvm.vm = vm;
  g_jvm.jvmti = jvmti;
  const jvmtiError caps = acquire_capabilities(jvmti, at_start);
  if (caps != JVMTI_ERROR_NONE)
    agent_msg("capabilities refused (JVMTI error %d); fewer answers", static_cast<int>(caps));
  char missing[512];
  missing_capabilities(missing, sizeof missing);
  if (missing[0] != '\0')
    agent_msg("the JVM does not give the capabilities %s; their answers say so", missing);

  jvmtiEventCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.VMInit = on_vm_init;
  callbacks.VMDeath = on_vm_death;
  jvmti->SetEventCallbacks(&callbacks, sizeof callbacks);
  jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_DEATH, nullptr);
  if (at_start) {
    jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_INIT, nullptr);
    return kLoadOk;
  }
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK || !start_link_thread(env)) {
    agent_msg("the agent thread could not start");
    return kNoThread;
  }
  return kLoadOk;
}

}  // namespace

}  // namespace agent

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char* options, void* /*reserved*/) {
  return agent::agent_init(vm, options, true);
}

extern "C" JNIEXPORT jint JNICALL Agent_OnAttach(JavaVM* vm, char* options, void* /*reserved*/) {
  const jint rc = agent::agent_init(vm, options, false);
  if (rc != JNI_OK) agent::stay_loaded();
  return rc;
}

extern "C" JNIEXPORT void JNICALL Agent_OnUnload(JavaVM* /*vm*/) { agent::agent_stopping.store(true); }
