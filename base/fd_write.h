// The full write of a plain descriptor (the standard error stream, pipes).
// Sockets to a peer go through securechannel's conn_write_all instead,
// which also knows TLS and deadlines.
#pragma once

#include <cstddef>

namespace velmira {

// Writes all len bytes to fd with write(2), continuing after partial
// writes and interruptions. False when a write fails or takes nothing
// (errno set by the failed write). Async-signal-safe.
bool write_all_fd(int fd, const void* buf, std::size_t len) noexcept;

}  // namespace velmira
