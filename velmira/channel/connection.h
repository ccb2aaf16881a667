// Agent connections as the console holds them: the TLS descriptor table, the
// release of a connection and the close of a record's connection.
//
// Ownership: a registered connection belongs to its JvmInfo record, which
// keeps its descriptor and TLS session in `sock` and `tlsContext`; what
// guards them is said on the fields (velmira/registry/jvm_info.h). Every
// read, write and wait on it goes through securechannel::Connection.
#pragma once

#include <atomic>
#include <cstddef>
#include "base/mutex.h"

#include "securechannel/connection.h"
#include "velmira/registry/jvm_info.h"

namespace velmira::channel {

constexpr std::size_t kFdTableSize = 5000;

// Copy of initvar's secure argument.
extern std::atomic<int> cons_secure;

// Descriptors of accepted connections handed to the TLS layer; -1 is free.
extern Mutex cons_fd_lock;
extern int cons_fd_table[kFdTableSize] GUARDED_BY(cons_fd_lock);

// Marks every entry free.
void clear_fd_table();

// Stores fd in the first free entry; returns its index, or -1 when every
// entry is taken.
int take_fd_entry(int fd);

// A console-side connection on fd with session ssl (null: none). With
// cons_secure set it is secure: without a session it moves no byte.
securechannel::Connection console_connection(int fd, ssl_st* ssl);

// rec's connection for an exchange: a view, since rec owns the descriptor
// and the session (close_record_connection closes them). The caller holds
// rec's agent lock, which keeps sock and tlsContext as they are while it
// is used.
securechannel::Connection record_connection(const registry::JvmInfo* rec);

// With cons_secure set: frees the first entry equal to c's descriptor and
// ends its TLS session (Yolqvcleanup; c.ssl becomes null). Does nothing
// with cons_secure 0. Called before every close of an agent connection.
void release_connection(securechannel::Connection& c);

// release_connection, then shutdown in both directions and close of the
// descriptor when it is neither 0 nor -1. c is left empty. Agent
// connections are closed only here: the exchange's receive time-out kept
// for the descriptor is forgotten with it.
void close_connection(securechannel::Connection& c);

// Detaches rec's connection (sock 0, tlsContext null, status new_status
// unless it is 0) under registry_lock, then closes it. The caller holds
// rec's agent lock.
void close_record_connection(registry::JvmInfo* rec, char new_status);

}  // namespace velmira::channel
