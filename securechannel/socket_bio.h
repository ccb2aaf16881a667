// An OpenSSL BIO over a connected socket that never raises SIGPIPE: it
// sends with MSG_NOSIGNAL (OpenSSL's own socket BIO uses write(2), and
// dorvat does not ignore the signal). EAGAIN and EINTR are reported as
// "retry", so a blocking socket with a receive time-out and a non-blocking
// socket both behave as OpenSSL expects. The BIO does not own the
// descriptor.
//
// A call that must not block on a blocking socket marks the BIO "no wait"
// (NoWait below): its sends and receives then pass MSG_DONTWAIT, which
// costs nothing, where switching the descriptor's mode costs two fcntl
// calls each way.
//
// A reader that must finish by a deadline gives it to the BIO together with
// the receive time-out armed on the socket (ReadDeadline below): one TLS
// read may take several receives to complete a record, and each would wait
// the whole armed time again. A receive that the armed time-out would carry
// materially past the deadline waits for data with poll up to the deadline
// instead; once the deadline has passed, a receive reports "retry" at once.
#pragma once

#include <openssl/bio.h>
#include <openssl/types.h>

namespace securechannel {

// A new BIO on fd, or null when OpenSSL is out of memory.
BIO* new_socket_bio(int fd);

// Sets the BIO's "no wait" mark and returns the one it had; false and no
// change for a BIO that is not a socket BIO of ours.
bool set_socket_bio_no_wait(BIO* b, bool on);

// Marks the socket BIO of a session "no wait" for its lifetime, and puts
// the mark back as it was after. The session must outlive it.
// Sets the BIO's read deadline (monotonic milliseconds, 0 = none) and the
// receive time-out armed on its socket (milliseconds, 0 = none); false and
// no change for a BIO that is not a socket BIO of ours.
bool set_socket_bio_deadline(BIO* b, long long deadline_ms, int armed_ms);

class NoWait {
 public:
  explicit NoWait(ssl_st* ssl);
  ~NoWait();
  NoWait(const NoWait&) = delete;
  NoWait& operator=(const NoWait&) = delete;

 private:
  BIO* bio_;
  bool was_;
};

}  // namespace securechannel
