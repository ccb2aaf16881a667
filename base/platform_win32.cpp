// The platform calls on Windows: Windows Sockets 2.2, mutex objects, Sleep
// and VirtualAlloc.
#include "base/platform.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/bounded_text.h"

namespace velmira::platform {

// Does the platform work with Winsock and the Win32 API while giving callers POSIX-style results.
// Through checked or note_failure, a socket failure stores its Winsock code for the thread and
// sets errno, and sock_error_text later turns that code into text. Sockets travel as int and are
// converted by sock and fd_of at each call. Winsock must be started before the first socket call,
// which open_socket sees to. Both send flags are 0 because Winsock has no counterpart, so whether
// a send blocks depends on the socket's mode alone.
const int kSendNoSignal = 0;
const int kSendDontWait = 0;

namespace {

// The Windows code of this thread's last socket failure, for its text.
thread_local int last_wsa_error = 0;

// Socket error codes and the POSIX errno values they are reported as.
constexpr struct {
  // Searched both ways: errno_of looks up wsa and sock_error_text looks up err. Each err value
  // stands in one row only, which keeps the way back unambiguous.
  int wsa;
  int err;
} kErrors[] = {
    {WSAEWOULDBLOCK, EAGAIN},         {WSAEINTR, EINTR},
    {WSAETIMEDOUT, ETIMEDOUT},        {WSAECONNRESET, ECONNRESET},
    {WSAECONNABORTED, ECONNABORTED},  {WSAECONNREFUSED, ECONNREFUSED},
    {WSAENOTCONN, ENOTCONN},          {WSAEADDRINUSE, EADDRINUSE},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL}, {WSAEMFILE, EMFILE},
    {WSAENOBUFS, ENOBUFS},            {WSAEINVAL, EINVAL},
    {WSAENOTSOCK, EBADF},             {WSAEACCES, EACCES},
    {WSAESHUTDOWN, EPIPE},            {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAENETUNREACH, ENETUNREACH},    {WSAEINPROGRESS, EINPROGRESS},
};

int errno_of(int wsa) {
  for (const auto& e : kErrors)
    if (e.wsa == wsa) return e.err;
  // A code outside the table still has to set some errno; its own number survives in
  // last_wsa_error.
  return EIO;
}

// Records the failure of the last socket call and sets errno from it.
void note_failure() {
  last_wsa_error = WSAGetLastError();
  errno = errno_of(last_wsa_error);
}

template <typename T>
T checked(T rc, T failed) {
  // Must run straight after the socket call, before another call can replace the thread's error
  // code.
  if (rc == failed) note_failure();
  return rc;
}

// Going through unsigned stops sign extension: on 64-bit Windows -1 becomes 0xFFFFFFFF, not a
// value with all 64 bits set.
SOCKET sock(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

// Windows handles carry only 32 significant bits, so the narrowing loses nothing.
int fd_of(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

}  // namespace

bool net_startup() {
  // The static runs WSAStartup once, even when threads race here, and a failure is remembered, not
  // tried again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int open_socket(bool stream) {
  net_startup();
  // The no-inherit flag does what SOCK_CLOEXEC does on Linux: child processes do not get the
  // socket.
  SOCKET s = ::WSASocketW(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP, nullptr,
                          0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) note_failure();
  return fd_of(s);
}

int accept_nonblocking(int lfd) {
  SOCKET s = ::accept(sock(lfd), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    note_failure();
    return -1;
  }
  int fd = fd_of(s);
  set_nonblocking(fd, true);
  return fd;
}

// SO_REUSEADDR on Windows lets a second socket take a port in use, so the
// listener asks for the exclusive use instead.
bool set_reuse_address(int fd) {
  BOOL on = TRUE;
  return checked(::setsockopt(sock(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                              sizeof on),
                 SOCKET_ERROR) == 0;
}

bool bind_address(int fd, const sockaddr_in& addr) {
  return checked(::bind(sock(fd), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), SOCKET_ERROR) == 0;
}

bool listen_on(int fd, int backlog) { return checked(::listen(sock(fd), backlog), SOCKET_ERROR) == 0; }

bool peer_address(int fd, sockaddr_in* out) {
  int len = sizeof *out;
  return checked(::getpeername(sock(fd), reinterpret_cast<sockaddr*>(out), &len), SOCKET_ERROR) == 0 &&
         out->sin_family == AF_INET;
}

int bound_port(int fd) {
  sockaddr_in a{};
  int len = sizeof a;
  if (checked(::getsockname(sock(fd), reinterpret_cast<sockaddr*>(&a), &len), SOCKET_ERROR) != 0) return 0;
  return ntohs(a.sin_port);
}

// A nonblocking connect still under way gives false with errno EAGAIN, from WSAEWOULDBLOCK, where
// Linux gives EINPROGRESS.
bool connect_address(int fd, const sockaddr* addr, std::size_t len) {
  return checked(::connect(sock(fd), addr, static_cast<int>(len)), SOCKET_ERROR) == 0;
}

bool set_nodelay(int fd) {
  BOOL on = TRUE;
  return checked(::setsockopt(sock(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on),
                 SOCKET_ERROR) == 0;
}

// Winsock has no dup2 for sockets, so nothing is touched and false tells the caller that no reset
// took place.
bool reset_in_place(int) { return false; }

int sock_close(int fd) { return checked(::closesocket(sock(fd)), SOCKET_ERROR); }

// File descriptors of the C runtime and socket handles are separate number spaces here, so each
// kind needs its own close call.
int file_close(int fd) { return ::_close(fd); }

int sock_shutdown(int fd) { return checked(::shutdown(sock(fd), SD_BOTH), SOCKET_ERROR); }

void set_abortive_close(int fd) {
  linger lg{1, 0};
  ::setsockopt(sock(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
}

bool set_nonblocking(int fd, bool on) {
  u_long mode = on ? 1 : 0;
  return checked(::ioctlsocket(sock(fd), FIONBIO, &mode), SOCKET_ERROR) == 0;
}

// Winsock cannot report the current mode, so unlike on Linux true does not show that the socket
// was blocking before.
bool enter_nonblocking(int fd) { return set_nonblocking(fd, true); }

bool set_recv_timeout_ms(int fd, int ms) {
  // Windows takes this timeout as a DWORD of milliseconds, not as a timeval.
  DWORD v = static_cast<DWORD>(ms);
  return checked(::setsockopt(sock(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&v), sizeof v),
                 SOCKET_ERROR) == 0;
}

long sock_recv(int fd, void* buf, std::size_t len) {
  // Winsock lengths are int, so a larger buffer is used only up to 0x7fffffff bytes and the caller
  // sees a short count.
  int n = static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len);
  return checked(::recv(sock(fd), static_cast<char*>(buf), n, 0), SOCKET_ERROR);
}

long sock_send(int fd, const void* buf, std::size_t len, int flags) {
  int n = static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len);
  return checked(::send(sock(fd), static_cast<const char*>(buf), n, flags), SOCKET_ERROR);
}

long sock_sendto(int fd, const void* buf, std::size_t len, const sockaddr_in& to) {
  int n = static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len);
  return checked(::sendto(sock(fd), static_cast<const char*>(buf), n, 0, reinterpret_cast<const sockaddr*>(&to),
                          sizeof to),
                 SOCKET_ERROR);
}

// WSAPoll takes no negative entries: they are left out and their revents
// cleared, as poll(2) does.
int sock_poll(pollfd* fds, std::size_t n, int timeout_ms) {
  // Kept per thread so that repeated polls reuse the storage. map gives each kept entry's index in
  // fds: for descriptors 5, -1, 9 it holds 0 and 2, so the second result goes back to fds[2].
  thread_local std::vector<WSAPOLLFD> local;
  thread_local std::vector<std::size_t> map;
  local.clear();
  map.clear();
  for (std::size_t i = 0; i < n; ++i) {
    fds[i].revents = 0;
    // The fd field is an unsigned SOCKET; the cast to int makes a stored -1 show as negative
    // again.
    if (static_cast<int>(fds[i].fd) < 0 || fds[i].fd == INVALID_SOCKET) continue;
    local.push_back({fds[i].fd, fds[i].events, 0});
    map.push_back(i);
  }
  const std::size_t used = local.size();
  // WSAPoll fails on an empty set, so a plain sleep stands in for the timeout; a negative timeout
  // sleeps for ever, as poll would.
  if (used == 0) {
    ::Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return 0;
  }
  int r = ::WSAPoll(local.data(), static_cast<ULONG>(used), timeout_ms);
  if (r == SOCKET_ERROR) {
    note_failure();
    return -1;
  }
  for (std::size_t k = 0; k < used; ++k) fds[map[k]].revents = local[k].revents;
  return r;
}

// The C runtime has no text for the socket errno values: their text is
// the system's for the socket error code (the last failure's own code when
// it gave err).
const char* sock_error_text(int err, char* buf, std::size_t room) {
  DWORD code = 0;
  // The stored code is more exact than the table: an unlisted code was reported as EIO, which has
  // no row, yet its own text can still be found here.
  if (last_wsa_error != 0 && errno_of(last_wsa_error) == err) {
    code = static_cast<DWORD>(last_wsa_error);
  } else {
    for (const auto& e : kErrors)
      if (e.err == err) code = static_cast<DWORD>(e.wsa);
  }
  if (code != 0) {
    // Inserts are ignored because no arguments are passed for them. The system ends its messages
    // with a full stop and line break, which are stripped so that the text can stand inside a
    // longer line.
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                               static_cast<DWORD>(room), nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == '.')) buf[--n] = '\0';
    if (n > 0) return buf;
  }
  copy_text(buf, room, std::strerror(err));
  return buf;
}

// A UDP socket on 127.0.0.1 connected to itself: a datagram to it makes it
// readable, and WSAPoll waits on it beside the other sockets.
Waker::Waker() {
  int fd = open_socket(false);
  if (fd < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  // Binding to port 0 lets the system pick a port, getsockname reads it, and connecting to it
  // makes the socket accept datagrams from itself only. Nonblocking mode is needed for drain to
  // end.
  if (::bind(sock(fd), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(sock(fd), reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(sock(fd), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !set_nonblocking(fd, true)) {
    // Comes before closesocket, which could replace the error code.
    note_failure();
    ::closesocket(sock(fd));
    return;
  }
  fd_ = fd;
}

Waker::~Waker() {
  if (fd_ >= 0) ::closesocket(sock(fd_));
}

void Waker::signal() {
  char one = 1;
  ::send(sock(fd_), &one, 1, 0);
}

// Each signal is a datagram of its own, so three signals take three reads; the loop ends when recv
// would block.
void Waker::drain() {
  char b[16];
  while (::recv(sock(fd_), b, sizeof b, 0) > 0) {
  }
}

static_assert(sizeof(HANDLE) <= 64);

AgentMutex::AgentMutex() {
  HANDLE h = ::CreateMutexW(nullptr, FALSE, nullptr);
  // impl_ is raw bytes, so the handle is copied in and out with memcpy instead of being read
  // through a cast pointer.
  std::memcpy(impl_, &h, sizeof h);
}

AgentMutex::~AgentMutex() {
  HANDLE h;
  std::memcpy(&h, impl_, sizeof h);
  if (h != nullptr) ::CloseHandle(h);
}

// A zero timeout only tests the mutex. A Windows mutex is recursive: the thread that owns it gets
// it again and must unlock once for each success.
bool AgentMutex::try_lock() {
  HANDLE h;
  std::memcpy(&h, impl_, sizeof h);
  return ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

void AgentMutex::lock() {
  HANDLE h;
  std::memcpy(&h, impl_, sizeof h);
  ::WaitForSingleObject(h, INFINITE);
}

void AgentMutex::unlock() {
  HANDLE h;
  std::memcpy(&h, impl_, sizeof h);
  ::ReleaseMutex(h);
}

// WaitOnAddress compares raw bytes with old, so the atomic must be exactly an int in size.
static_assert(sizeof(std::atomic<int>) == sizeof(int));

// WaitOnAddress may return without a change, hence the loop. It sleeps only while the value still
// equals old, so a store made just before the call is not missed.
void wait_on(std::atomic<int>& a, int old) {
  while (a.load() == old) ::WaitOnAddress(reinterpret_cast<volatile void*>(&a), &old, sizeof old, INFINITE);
}

void wake_all(std::atomic<int>& a) { ::WakeByAddressAll(reinterpret_cast<void*>(&a)); }

void yield_cpu() { ::Sleep(0); }

void name_this_thread(const char*) {}

// Sleep(1) gives up the processor even when no other thread is ready, which Sleep(0) does not.
void spin_pause() { ::Sleep(1); }

bool local_time(std::time_t when, std::tm* out) { return localtime_s(out, &when) == 0; }

std::size_t page_size() {
  SYSTEM_INFO si;
  ::GetSystemInfo(&si);
  return si.dwPageSize;
}

// The pages stay committed but their contents become undefined, whereas on Linux private anonymous
// pages read as zero afterwards; shared callers can count on neither.
void discard_pages(void* p, std::size_t len) {
  if (len > 0) ::VirtualAlloc(p, len, MEM_RESET, PAGE_READWRITE);
}

// Reserves the whole range and commits only the middle, so touching a guard faults. guard must be
// a multiple of the page size, since a commit covers every page it touches and would open part of
// the guard.
void* map_guarded(std::size_t bytes, std::size_t guard) {
  void* p = ::VirtualAlloc(nullptr, bytes + 2 * guard, MEM_RESERVE, PAGE_NOACCESS);
  if (p == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  char* base = static_cast<char*>(p) + guard;
  if (::VirtualAlloc(base, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    ::VirtualFree(p, 0, MEM_RELEASE);
    // VirtualAlloc does not set errno, so it is set here for callers that read it.
    errno = ENOMEM;
    return nullptr;
  }
  return base;
}

// MEM_RELEASE wants the reservation's first address and size 0, so only guard matters here and
// bytes goes unused.
void unmap_guarded(void* p, std::size_t, std::size_t guard) {
  ::VirtualFree(static_cast<char*>(p) - guard, 0, MEM_RELEASE);
}

}  // namespace velmira::platform
