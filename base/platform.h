// What differs between the Linux and the Windows build, in one place:
// sockets, the wake-up descriptor of the poll loops, the agent lock, sleeps
// and guarded memory. Everything above calls these and includes no system
// socket header of its own (net_headers.h brings in the address types).
//
// Descriptors stay int on both. A Windows SOCKET is a kernel handle, and
// handles are specified to fit in 32 bits, so the value round-trips.
// Failed calls set errno to the POSIX value (EAGAIN, EINTR, ETIMEDOUT,
// ECONNRESET, ...) on both builds, so callers test errno alone; the
// system's own code of the last socket failure stays readable through
// sock_error_text for the messages that print it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/net_headers.h"
#include "base/thread_annotations.h"

namespace velmira::platform {

// MSG_NOSIGNAL where it exists: Windows has no SIGPIPE.
extern const int kSendNoSignal;
// MSG_DONTWAIT where it exists; 0 on Windows (callers there use
// set_nonblocking before a send that must not block).
extern const int kSendDontWait;

// Starts the socket library once per process (Windows Sockets 2.2); true
// when it is usable. Nothing to do on Linux.
bool net_startup();

// A TCP (stream) or UDP (datagram) socket of AF_INET, not inherited by
// child processes. -1 on failure (errno set).
int open_socket(bool stream);
// Accepts one connection, non-blocking like lfd. -1 on failure (errno set;
// EAGAIN when none is waiting).
int accept_nonblocking(int lfd);
bool set_reuse_address(int fd);
bool bind_address(int fd, const sockaddr_in& addr);
bool listen_on(int fd, int backlog);
bool peer_address(int fd, sockaddr_in* out);
// The local port fd is bound to; 0 when it is not.
int bound_port(int fd);
bool connect_address(int fd, const sockaddr* addr, std::size_t len);
bool set_nodelay(int fd);
// Resets fd's connection (a close with zero linger) while its number stays
// open as a fresh socket, so that its owner still closes a descriptor of
// its own. False where that cannot be done (Windows).
bool reset_in_place(int fd);
int sock_close(int fd);
// Closes a file descriptor (close(2); _close on Windows).
int file_close(int fd);
int sock_shutdown(int fd);  // both directions
// Sends a reset on close.
void set_abortive_close(int fd);
bool set_nonblocking(int fd, bool on);
// Makes fd non-blocking; true when it was blocking before (and so must be
// set back). Windows cannot read the mode: there it is taken as blocking.
bool enter_nonblocking(int fd);
// SO_RCVTIMEO; 0 waits for ever.
bool set_recv_timeout_ms(int fd, int ms);

long sock_recv(int fd, void* buf, std::size_t len);
long sock_send(int fd, const void* buf, std::size_t len, int flags);
long sock_sendto(int fd, const void* buf, std::size_t len, const sockaddr_in& to);

// poll(2) over sockets; entries with fd < 0 are skipped as poll does.
int sock_poll(pollfd* fds, std::size_t n, int timeout_ms);

// The text of err, an errno value or (on Windows) the code of the last
// socket failure when err is that failure's errno.
const char* sock_error_text(int err, char* buf, std::size_t room);

// A pollable descriptor that another thread can make readable: an eventfd
// on Linux, a loopback UDP socket sending to itself on Windows.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void signal();
  void drain();

 private:
  int fd_ = -1;
};

// The per-agent lock: a std::mutex on Linux; a mutex object on Windows.
class CAPABILITY("mutex") AgentMutex {
 public:
  AgentMutex();
  ~AgentMutex();
  AgentMutex(const AgentMutex&) = delete;
  AgentMutex& operator=(const AgentMutex&) = delete;
  bool try_lock() TRY_ACQUIRE(true);  // a zero-time-out wait on Windows
  void lock() ACQUIRE();               // an unbounded wait on Windows
  void unlock() RELEASE();

 private:
  alignas(std::max_align_t) unsigned char impl_[64];
};

// Blocks while a holds old (a futex wait on Linux through std::atomic,
// WaitOnAddress on Windows, where the runtime's std::atomic wait is not
// dependable); wake_all wakes every waiter.
void wait_on(std::atomic<int>& a, int old);
void wake_all(std::atomic<int>& a);

// Gives up the processor for the spin waits: sched_yield on Linux,
// Sleep(0) on Windows.
void yield_cpu();
// The cache spin lock's pause between tries: a yield on Linux, 1 ms on
// Windows.
void spin_pause();

// Thread-safe localtime: false when when cannot be split.
bool local_time(std::time_t when, std::tm* out);

std::size_t page_size();
// Hands the pages of [p, p + len) back to the system; they read as zero
// when next touched.
void discard_pages(void* p, std::size_t len);
// bytes of read-write memory with an inaccessible guard of guard bytes on
// each side. Null on failure.
void* map_guarded(std::size_t bytes, std::size_t guard);
void unmap_guarded(void* p, std::size_t bytes, std::size_t guard);

// Names the calling thread for the system's tools (at most 15 bytes show on
// Linux); nothing where names are not kept.
void name_this_thread(const char* name);

}  // namespace velmira::platform
