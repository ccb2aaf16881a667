// Helpers shared by the fuzz targets.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/support/text_split.h"

namespace velmira::fuzz {

// Writes all of data to fd; false when the peer stops taking it.
inline bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes all of data to a file descriptor that is not a socket.
inline bool write_all_fd(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A connected pair of stream sockets whose buffers hold a whole fuzz input,
// so that the input can be written before the code under test reads it.
inline bool stream_pair(int sv[2], int buffer_bytes = 1 << 20) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ::setsockopt(sv[i], SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
    ::setsockopt(sv[i], SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
  }
  return true;
}

// A connected pair of sockets that keeps the boundaries of each send, so
// that every receive of the code under test gets at most one chunk: a
// stream whose bytes arrive in the pieces the input chooses. A receive
// with less room than its chunk loses the chunk's rest, as if those
// bytes had never been sent.
inline bool packet_pair(int sv[2], int buffer_bytes = 1 << 20) {
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ::setsockopt(sv[i], SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
    ::setsockopt(sv[i], SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
  }
  return true;
}

// The input's parts between kChunkBreak marks, empty ones included.
inline constexpr char kChunkBreak[] = "\xfe\xfe";
inline std::vector<std::string> pieces_of(const std::uint8_t* data, std::size_t size) {
  return velmira::testing::split(std::string_view(reinterpret_cast<const char*>(data), size), kChunkBreak);
}

// The bytes between two kChunkBreak marks go out as one send; empty
// chunks are left out (an empty packet reads as the end of the stream).
inline void send_chunks(int fd, const std::uint8_t* data, std::size_t size) {
  for (const std::string& piece : pieces_of(data, size))
    if (!piece.empty() && ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
}

// The input as text: its bytes and a terminating NUL (embedded NULs stay,
// so the text the code sees ends at the first one).
inline std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits the input at the first occurrence of sep: *first before, *rest after
// (all of it in *first when sep is absent).
inline void split_at(const std::string& all, const std::string& sep, std::string* first,
                     std::string* rest) {
  std::size_t at = all.find(sep);
  *first = all.substr(0, at);
  *rest = at == std::string::npos ? std::string() : all.substr(at + sep.size());
}

}  // namespace velmira::fuzz
