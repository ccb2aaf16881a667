// An OpenSSL BIO over a connected socket that never raises SIGPIPE: it
// sends with MSG_NOSIGNAL (OpenSSL's own socket BIO uses write(2), and
// dorvat does not ignore the signal). EAGAIN and EINTR are reported as
// "retry", so a blocking socket with a receive time-out and a non-blocking
// socket both behave as OpenSSL expects. The BIO does not own the
// descriptor.
#pragma once

#include <openssl/bio.h>

namespace securechannel {

// A new BIO on fd, or null when OpenSSL is out of memory.
BIO* new_socket_bio(int fd);

}  // namespace securechannel
