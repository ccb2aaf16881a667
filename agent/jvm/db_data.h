// "showstack" 16384 ("getdbdata"): the JVM's TCP connections to database
// ports (agent/db_conns.h) and, for each, the thread inside a JDBC call on
// it. A thread is in a JDBC call when a frame of its stack belongs to a
// class that implements java.sql.Connection, Statement or ResultSet; the
// connection it waits on is the socket whose descriptor the socket
// implementation's frame holds (read from its "this", which needs the
// local-variable capability of an agent loaded at start).
//
// The agent's request thread only.
#pragma once

#include <jni.h>

#include "agent/answer.h"
#include "agent/options.h"

namespace agent {

constexpr int kDbFrames = 32;  // frames shown at most per JDBC call

// A head "connections" GS count, then one record per connection: FS
// "conn" GS remote-address:port GS client-port GS thread-id GS
// thread-name GS state (the thread fields "^" when no JDBC call runs on
// it), each followed by the call's frames as "at" lines, from the top of
// the stack down to the outermost JDBC frame. This is
// the form whose third field the console harvests as the client port.
void answer_db_data(JNIEnv* env, const AgentOptions& opts, Answer& a);

}  // namespace agent
