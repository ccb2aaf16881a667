// Test fixtures' way to drop a record's connection while they already hold
// registry_lock (close_record_connection would take it again).
#pragma once

#include "velmira/channel/connection.h"
#include "velmira/registry/jvm_info.h"

namespace velmira::testing {

inline void close_record_socket(registry::JvmInfo* rec) {
  securechannel::Connection c = channel::record_connection(rec);
  channel::close_connection(c);
  rec->sock = 0;
  rec->tlsContext = nullptr;
}

}  // namespace velmira::testing
