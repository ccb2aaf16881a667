// Diagnostics of the TLS layer: whole lines on the standard error stream,
// each written with one write(2) so that lines of different threads never
// interleave (the console's and the agent's own messages are written the
// same way). Nothing here ever prints a password.
//
// Thread-safe.
#pragma once

namespace securechannel {

// Formats and writes one message to the standard error stream.
void qv_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats and writes one message to the standard output stream.
void qv_out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes OpenSSL's reason for the failure that has just happened on this
// thread, if it recorded one ("Yol Communication : TLS: <reason>\n"), and
// empties this thread's OpenSSL error queue.
void qv_tls_detail();

}  // namespace securechannel
