// The link thread: register, answer, reconnect.
#include "agent/session.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "agent/answer.h"
#include "agent/backoff.h"
#include "agent/dispatch.h"
#include "agent/jvm/active_threads.h"
#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/jvm/jvm_summary.h"
#include "agent/link.h"
#include "agent/log.h"
#include "agent/registration.h"
#include "agent/request.h"
#include "securechannel/secret.h"
#include "base/bounded_text.h"
#include "base/peer_text.h"
#include "base/version.h"
#include "base/wire_format.h"

namespace agent {

std::atomic<bool> agent_stopping{false};

namespace {

// The largest answer: the console's buffer holds 10,240,000 bytes with
// its header.
constexpr std::size_t kAnswerMax = 8u << 20;
constexpr std::size_t kReadChunk = 65536;
constexpr int kWaitSliceMs = 1000;
constexpr int kNoticeCloseWaitMs = 10000;

AgentConfig g_config;
AgentSettings g_settings;

struct Buffers {
  RequestFrame frame;
  char params[kRequestMax + 1];
  char chunk[kReadChunk];
  char answer[kAnswerMax + velmira::kTerminatorLen + 1];
};

RegistrationInfo registration_info() {
  const JvmIdentity& id = jvm_identity();
  RegistrationInfo r;
  r.vendor = id.vendor;
  r.version = id.version;
  r.agent_id = id.agent_id;
  r.os_name = id.os_name;
  r.user = id.user;
  r.log_level = agent_log_level.load();
  r.max_heap_mb = id.max_heap_mb;
  r.cpu_count = id.cpu_count;
  r.jvm_id_prop = id.jvm_id;
  r.jvm_group_id_prop = id.jvm_group_id;
  r.addresses = id.addresses;
  r.rmi_port = id.rmi_port;
  r.pool = id.pool;
  r.optimization_level = "0";
  r.input_arguments = id.input_arguments;
  return r;
}

bool send_text(securechannel::Connection& c, const char* text, std::size_t len) {
  return securechannel::conn_write_all(c, text, len, kWriteTimeoutMs);
}

// Sends the answer with its terminator.
bool send_answer(securechannel::Connection& c, Answer& a) {
  char* buf = a.data();
  std::size_t len = a.size();
  std::memcpy(buf + len, velmira::kTerminator, velmira::kTerminatorLen);
  len += velmira::kTerminatorLen;
  buf[len] = '\0';
  return send_text(c, buf, len);
}

void sleep_ms(int ms) {
  while (ms > 0 && !agent_stopping.load()) {
    const int slice = ms < 100 ? ms : 100;
    timespec ts{0, static_cast<long>(slice) * 1000000L};
    nanosleep(&ts, nullptr);
    ms -= slice;
  }
}

// Serves requests until the link is lost or the JVM stops.
void serve(JNIEnv* env, securechannel::Connection& c, Buffers& b) {
  Answer a(b.answer, kAnswerMax + 1);
  while (!agent_stopping.load()) {
    const int ready = securechannel::conn_wait_readable(c, kWaitSliceMs);
    if (ready == 0) continue;
    if (ready < 0) return;
    const ssize_t n = securechannel::conn_read(c, b.chunk, sizeof b.chunk);
    if (n <= 0) {
      agent_log(0, n == 0 ? "the console closed the link" : "the link to the console failed");
      return;
    }
    switch (b.frame.add(b.chunk, static_cast<std::size_t>(n))) {
      case FrameStep::kNeedMore:
        break;
      case FrameStep::kPing: {
        agent_log(3, "PING from the console");
        static constexpr char kReply[] = "PING-A";
        if (!send_text(c, kReply, sizeof kReply)) return;
        break;
      }
      case FrameStep::kTooLong:
        a.error("request too long");
        if (!send_answer(c, a)) return;
        break;
      case FrameStep::kComplete: {
        if (agent_log_above(3)) {
          char shown[256];
          velmira::clean_for_log(shown, sizeof shown, b.frame.text());
          agent_log(3, "request %s", shown);
        }
        AgentRequest r;
        if (!parse_request(b.frame.text(), r, b.params, sizeof b.params)) {
          a.error("malformed request");
        } else {
          LocalFrame frame(env, 64);
          if (!dispatch_request(env, r, a)) break;
        }
        if (!send_answer(c, a)) return;
        break;
      }
    }
  }
}

}  // namespace

AgentConfig& agent_config() { return g_config; }
AgentSettings& agent_settings() { return g_settings; }

void send_heap_notice(const char* text) {
  const AgentOptions& o = g_config.options;
  securechannel::OwnedConnection link;
  if (!connect_console(o.console_host, o.console_port, o.secure, link)) {
    agent_msg("the heap dump notice could not be sent: no connection to the console");
    return;
  }
  securechannel::Connection& c = link.get();
  char msg[kFirstMessageMax + 1];
  const std::size_t len = build_heap_notice(registration_info(), text, msg, sizeof msg);
  if (!send_text(c, msg, len)) {
    agent_msg("the heap dump notice could not be sent");
  } else {
    // The console closes the notice's connection once it has read it.
    char drop[256];
    for (int waited = 0; waited < kNoticeCloseWaitMs; waited += 200) {
      const int ready = securechannel::conn_wait_readable(c, 200);
      if (ready < 0) break;
      if (ready == 1 && securechannel::conn_read(c, drop, sizeof drop) <= 0) break;
    }
  }
}

void run_session(JNIEnv* env) {
  const AgentOptions& o = g_config.options;
  agent_log_level.store(o.log_level);
  load_identity(env, o);
  if (o.heap_dir[0] != '\0')
    velmira::copy_text(g_settings.heap_dir, o.heap_dir);
  else
    java_property(env, "java.io.tmpdir", g_settings.heap_dir, sizeof g_settings.heap_dir);
  reset_active_base(env);
  if (o.secure) {
    const int rc = set_up_tls(o.wallet, g_config.password);
    securechannel::clear_secret(g_config.password, sizeof g_config.password);
    if (rc != 0) agent_msg("TLS set-up failed (%d): no connection will be made", rc);
  }
  std::unique_ptr<Buffers> buffers(new (std::nothrow) Buffers);
  if (!buffers) {
    agent_msg("out of memory: the agent stops");
    return;
  }
  Backoff backoff(static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
                  static_cast<std::uint64_t>(time(nullptr)));
  agent_msg("agent %s (version %s) connecting to the console at %s:%d%s", jvm_identity().agent_id,
            velmira::version_text(), o.console_host, o.console_port, o.secure ? " over TLS" : "");
  // The first failure of a series is always said; the others at level 1.
  bool failure_said = false;
  while (!agent_stopping.load()) {
    securechannel::OwnedConnection link;
    bool registered = false;
    if (connect_console(o.console_host, o.console_port, o.secure, link)) {
      securechannel::Connection& c = link.get();
      char msg[kFirstMessageMax + 1];
      const std::size_t len = build_registration(registration_info(), msg, sizeof msg);
      if (send_text(c, msg, len)) {
        agent_msg("registered with the console %s:%d", o.console_host, o.console_port);
        registered = true;
        failure_said = false;
        backoff.reset();
        buffers->frame = RequestFrame{};
        serve(env, c, *buffers);
      }
      link.reset();  // closed before the pause, not after it
    }
    if (!registered && !failure_said) {
      agent_msg("no link to the console %s:%d; trying again after growing pauses", o.console_host,
                o.console_port);
      failure_said = true;
    }
    if (agent_stopping.load()) break;
    if (g_settings.retry_seconds <= 0) {
      agent_msg("the reconnect wait is 0: the agent stops connecting");
      break;
    }
    sleep_ms(backoff.next_ms(g_settings.retry_seconds));
  }
}

}  // namespace agent
