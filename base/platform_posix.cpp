// The platform calls on Linux.
#include "base/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace velmira::platform {

// Puts Linux socket, wake-up, locking, waiting and page-mapping calls behind functions with plain
// results; where one fails, errno from the system call holds the reason. Sockets are bare
// descriptors that the caller closes. Waker turns a signal from another thread into a readable
// descriptor, and AgentMutex keeps a std::mutex in raw storage. The two constants are flags for
// sock_send; the first makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
const int kSendNoSignal = MSG_NOSIGNAL;
const int kSendDontWait = MSG_DONTWAIT;

bool net_startup() { return true; }

int open_socket(bool stream) { return ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0); }

// On Linux an accepted socket does not inherit the listener's nonblocking mode, so accept4 sets it
// together with close-on-exec, leaving no gap for a fork in another thread.
int accept_nonblocking(int lfd) { return ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

bool set_reuse_address(int fd) {
  int one = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool bind_address(int fd, const sockaddr_in& addr) {
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool listen_on(int fd, int backlog) { return ::listen(fd, backlog) == 0; }

bool peer_address(int fd, sockaddr_in* out) {
  socklen_t len = sizeof *out;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(out), &len) == 0 && out->sin_family == AF_INET;
}

// The port in host byte order, which tells the caller what the system chose after a bind to port
// 0; 0 means failure.
int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// On a nonblocking socket false with errno EINPROGRESS means that the connection is still being
// made.
bool connect_address(int fd, const sockaddr* addr, std::size_t len) {
  return ::connect(fd, addr, static_cast<socklen_t>(len)) == 0;
}

bool set_nodelay(int fd) {
  int one = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool reset_in_place(int fd) {
  set_abortive_close(fd);
  int spare = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (spare < 0) return false;
  // dup2 closes the old socket and puts the spare under the same number in one step, so no other
  // thread can be given that number in between. With zero linger set, that close resets the
  // connection.
  bool ok = ::dup2(spare, fd) >= 0;
  ::close(spare);
  return ok;
}

int sock_close(int fd) { return ::close(fd); }

int file_close(int fd) { return ::close(fd); }

int sock_shutdown(int fd) { return ::shutdown(fd, SHUT_RDWR); }

void set_abortive_close(int fd) {
  // Linger on with zero seconds: the later close drops unsent data and resets the connection.
  linger lg{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

bool set_nonblocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int want = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  return want == flags || ::fcntl(fd, F_SETFL, want) == 0;
}

// True only when this call changed the mode; a descriptor that was already nonblocking gives
// false, as an error does.
bool enter_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return false;
  return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool set_recv_timeout_ms(int fd, int ms) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us; 0 means no timeout.
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

long sock_recv(int fd, void* buf, std::size_t len) { return ::recv(fd, buf, len, 0); }

long sock_send(int fd, const void* buf, std::size_t len, int flags) { return ::send(fd, buf, len, flags); }

long sock_sendto(int fd, const void* buf, std::size_t len, const sockaddr_in& to) {
  return ::sendto(fd, buf, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int sock_poll(pollfd* fds, std::size_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }

const char* sock_error_text(int err, char* buf, std::size_t room) { return strerror_r(err, buf, room); }

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
  if (fd_ >= 0) ::close(fd_);
}

void Waker::signal() {
  std::uint64_t one = 1;
  ssize_t ignored = ::write(fd_, &one, sizeof one);
  (void)ignored;
}

// One read returns the whole count and zeroes it, so three signals need one read; the next fails
// with EAGAIN and ends the loop.
void Waker::drain() {
  std::uint64_t v;
  while (::read(fd_, &v, sizeof v) > 0) {
  }
}

static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= alignof(std::max_align_t));

AgentMutex::AgentMutex() { new (impl_) std::mutex; }
AgentMutex::~AgentMutex() { reinterpret_cast<std::mutex*>(impl_)->~mutex(); }
bool AgentMutex::try_lock() { return reinterpret_cast<std::mutex*>(impl_)->try_lock(); }
void AgentMutex::lock() { reinterpret_cast<std::mutex*>(impl_)->lock(); }
void AgentMutex::unlock() { reinterpret_cast<std::mutex*>(impl_)->unlock(); }

// Returns only once the value differs from old, so the waker must store the new value before it
// calls wake_all.
void wait_on(std::atomic<int>& a, int old) { a.wait(old); }

void wake_all(std::atomic<int>& a) { a.notify_all(); }

void yield_cpu() { sched_yield(); }

void spin_pause() { sched_yield(); }

bool local_time(std::time_t when, std::tm* out) { return localtime_r(&when, out) != nullptr; }

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

void discard_pages(void* p, std::size_t len) { ::madvise(p, len, MADV_DONTNEED); }

// Maps everything without access, then opens the middle: 65536 bytes with a guard of 4096 map
// 73728, and the result lies 4096 in. Running off either end faults. guard must be a multiple of
// the page size, or mprotect refuses the address.
void* map_guarded(std::size_t bytes, std::size_t guard) {
  void* p = ::mmap(nullptr, bytes + 2 * guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* base = static_cast<char*>(p) + guard;
  if (::mprotect(base, bytes, PROT_READ | PROT_WRITE) != 0) {
    // munmap may overwrite errno, and the caller needs the reason mprotect gave.
    int err = errno;
    ::munmap(p, bytes + 2 * guard);
    errno = err;
    return nullptr;
  }
  return base;
}

// Takes the pointer from map_guarded with the same two sizes, since the start and length of the
// mapping are worked out from them.
void unmap_guarded(void* p, std::size_t bytes, std::size_t guard) {
  ::munmap(static_cast<char*>(p) - guard, bytes + 2 * guard);
}

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace velmira::platform
