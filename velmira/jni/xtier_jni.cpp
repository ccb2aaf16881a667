// JNI entry points of class xtier: cross-tier correlation of Java-side
// database connections with database sessions.
#include "velmira/jni/jni_util.h"
#include "velmira/jni/text_result.h"
#include "velmira/xtier/xtier_queries.h"

using namespace velmira;
using velmira::jni::new_text_string;
using velmira::jni::ScopedUtfChars;

extern "C" {

// Six Java strings are held as modified UTF-8, not as record bytes, until pids2ports returns. The
// destructors then release them, so the pointers are good for the length of the call only. A null
// string is passed as "".
JNIEXPORT void JNICALL VELMIRA_COMMON(xtier_pids2ports)(JNIEnv* env, jclass, jstring connect,
                                                        jstring db_host, jstring db_port,
                                                        jstring client_host, jstring sessions,
                                                        jstring agent_user, jint agent_index) {
  ScopedUtfChars connect_text(env, connect);
  ScopedUtfChars db_host_text(env, db_host);
  ScopedUtfChars db_port_text(env, db_port);
  ScopedUtfChars client_text(env, client_host);
  ScopedUtfChars sessions_text(env, sessions);
  ScopedUtfChars user_text(env, agent_user);
  xtier::pids2ports(connect_text.str(), db_host_text.str(), db_port_text.str(), client_text.str(),
                    sessions_text.str(), user_text.str(), agent_index);
}

JNIEXPORT jstring JNICALL VELMIRA_COMMON(xtier_findSID4portincache)(JNIEnv* env, jclass,
                                                                    jstring connect,
                                                                    jstring client_host,
                                                                    jstring client_port) {
  ScopedUtfChars connect_text(env, connect);
  ScopedUtfChars client_text(env, client_host);
  ScopedUtfChars port_text(env, client_port);
  // An empty result becomes an empty Java string. Java gets null only when the VM cannot make the
  // string.
  return new_text_string(
      env, xtier::findSID4portincache(connect_text.str(), client_text.str(), port_text.str()).c_str());
}

// The last three integers are unnamed because nothing here reads them. They have to stay in the
// parameter list, which must match the native method's Java declaration.
JNIEXPORT jstring JNICALL VELMIRA_COMMON(xtier_getThreadInfo)(JNIEnv* env, jclass, jint instid,
                                                              jint sid, jint audsid,
                                                              jstring name_spec, jint, jint, jint) {
  ScopedUtfChars spec_text(env, name_spec);
  // Java has no unsigned int, so an identifier above 2147483647 arrives negative and the cast
  // restores it: -1 becomes 4294967295. The name specification is passed with get(), not str(), so
  // a null one stays distinct from "".
  std::optional<std::string> info =
      xtier::getThreadInfo(static_cast<std::uint32_t>(instid), static_cast<std::uint32_t>(sid),
                           static_cast<std::uint32_t>(audsid), spec_text.get());
  if (!info) return nullptr;
  return new_text_string(env, info->c_str());
}

// Java gets its own string object back when the lookup changes nothing, and a new string is made
// only for a different name. Null in gives null out.
JNIEXPORT jstring JNICALL VELMIRA_COMMON(xtier_name4ip)(JNIEnv* env, jclass, jstring host) {
  if (host == nullptr) return nullptr;
  ScopedUtfChars host_text(env, host);
  // The host is not null here, so null characters mean that the VM could not supply them. The host
  // is then returned as it came, without a lookup.
  if (host_text.is_null()) return host;
  std::string name = xtier::name4ip(host_text.str());
  if (name == host_text.str()) return host;
  return new_text_string(env, name.c_str());
}

}  // extern "C"
