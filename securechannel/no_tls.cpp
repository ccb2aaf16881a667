// The TLS operations of a build without TLS (Windows): every set-up and
// every session fails, so a connection that asks for TLS moves no byte.
#include <cerrno>
#include <cstring>

#include "securechannel/secret.h"
#include "securechannel/yolqv.h"

namespace securechannel {

int YolInitializeAllQvStuff(const char*, const char*, int, const char*) { return kQvNotSetUp; }

int YolQvCreateNewContext(Connection*, const char*, int) { return kQvNotSetUp; }

int qv_new_session(Connection*, const char*) { return kQvNotSetUp; }

int qv_handshake_step(Connection*) { return kQvStepFailed; }

int qv_handshake_failed(Connection*, bool) { return kQvNotSetUp; }

namespace {
long refuse(Connection* conn) {
  conn->last_error = EPROTO;
  errno = EPROTO;
  return -1;
}
}  // namespace

long YolQvSslClientRead(Connection* conn, char*, std::size_t) { return refuse(conn); }

long YolQvSslServerRead(Connection* conn, char*, std::size_t) { return refuse(conn); }

long YolQvSslServerWrite(Connection* conn, const char*, std::size_t, int) { return refuse(conn); }

void Yolqvcleanup(Connection* conn) { conn->ssl = nullptr; }

int qv_wait_readable(Connection*, long long) { return 1; }

void qv_set_read_deadline(Connection*, long long, int) {}

void qv_abort(Connection* conn) { conn->ssl = nullptr; }

void clear_secret(char* text, std::size_t cap) {
  volatile char* p = text;
  for (std::size_t i = 0; i < cap; ++i) p[i] = 0;
}

}  // namespace securechannel
