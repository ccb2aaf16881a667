// The agent listener: start-up, the accept loop and shutdown.
//
// DESIGN. The admission threads (velmira/link/admission.h; as many as the
// yoladmissionthreads setting says at the start) accept connections and
// take their TLS handshakes and first messages, all pending connections at
// once; the TLS side allows the key-exchange groups of the tls_groups
// setting (velmira/link/wallet_settings.h). The listener thread (the caller of
// run_listener, Java's initvar thread) serves each complete first message
// and either hands the connection to a registry record (registration) or
// releases it (heap-dump notice, invalid message, refusal). Registration
// calls into Java on this thread, in registration order; the settings and
// rules it owes each agent go out on a few push worker threads
// (velmira/link/push_workers.h), or with whichever request takes the
// agent's lock first, so the listener never waits on an agent. A stop
// request sets destroyYolConsole and wakes the listener's wait at once; the
// listener then stops the admission threads, closes every agent connection
// and returns.
#pragma once

#include <atomic>
#include <functional>

namespace velmira::link {

struct ListenerArgs {
  int port = 0;
  int consoleLogLevel = 0;
  int timeout = 0;      // 0 selects 1000
  int loopTimeout = 0;  // 0 selects 5
  const char* vendorVersion = nullptr;
  int secure = 0;
  const char* walletLocation = nullptr;  // null selects "file:/tmp"
  const char* walletPassword = nullptr;  // null selects the default setting
  // Start-up step that binds the host: keeps the Java class and installs
  // the host callbacks. Run on the listener thread before any callback.
  std::function<void()> attach_host;
  // Releases what attach_host kept; run when the listener returns.
  std::function<void()> detach_host;
  // Run on each push worker thread at its start and its end (the JNI layer
  // attaches the thread to the JVM, so that a removal there tells Java).
  std::function<void()> attach_worker;
  std::function<void()> detach_worker;
  // Start-up step of the console message channel: the Windows build looks
  // the console's systemErrPrintln up here. Unset, JavaWriteConsErr is 0
  // and messages go to the standard error stream.
  std::function<void()> open_message_channel;
  // Start-up step of the subsystems that keep caches per listener start
  // (the image store, the DB session cache): run on the listener thread
  // right after the registry is initialised.
  std::function<void()> reset_caches;
};

// 1 after Yollisten.destroyYol; read by the listener every 10 seconds.
extern std::atomic<int> destroyYolConsole;

// Listening backlog: holds every agent of both tables, so that a restart
// of all agents at once never overflows the accept queue.
constexpr int kListenBacklog = 512;

// Runs the listener on the calling thread until request_listener_stop() or
// a start-up failure (whose text is then in statcode).
void run_listener(const ListenerArgs& args);

// Sets destroyYolConsole and wakes the listener. Any thread; returns at once.
void request_listener_stop();

}  // namespace velmira::link
