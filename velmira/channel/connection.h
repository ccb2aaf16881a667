// Agent connections as the console holds them: the TLS descriptor table, the
// release of a connection and the close of a record's connection.
//
// Ownership: a registered connection belongs to its JvmInfo record; what
// guards the record's `sock` and `tlsContext` is said on the fields
// (velmira/registry/jvm_info.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "velmira/registry/jvm_info.h"

namespace velmira {

constexpr std::size_t kFdTableSize = 5000;

// Copy of initvar's secure argument.
extern std::atomic<int> cons_secure;

// Descriptors of accepted connections handed to the TLS layer; -1 is free.
// Guarded by cons_fd_lock.
extern int cons_fd_table[kFdTableSize];
extern std::mutex cons_fd_lock;

// Marks every entry free.
void clear_fd_table();

// Stores fd in the first free entry; returns its index, or -1 when every
// entry is taken.
int take_fd_entry(int fd);

// With cons_secure set: frees the first entry equal to fd and, when
// *tls_context is not null, releases the context and nulls it. Does nothing
// with cons_secure 0. Called before every close of an agent connection.
void release_connection(void** tls_context, int fd);

// release_connection, then shutdown in both directions and close of fd when
// it is not 0. Agent connections are closed only here: the exchange's
// receive time-out kept for fd is forgotten with it.
void close_connection(void** tls_context, int fd);

// Detaches rec's connection (sock 0, tlsContext null, status new_status
// unless it is 0) under registry_lock, then closes it. The caller holds
// rec's agent lock.
void close_record_connection(JvmInfo* rec, char new_status);

}  // namespace velmira
