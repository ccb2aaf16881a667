// Collecting the matching lines of a kernel table.
#include "dorvat/xtier/my_grep.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "dorvat/cancel_window.h"
#include "dorvat/log.h"
#include "dorvat/worker_scratch.h"

namespace dorvat {

namespace {

constexpr std::size_t kInitialResult = 256;

// The growing result; its capacity is a full-width size.
struct Result {
  char* text;
  std::size_t len;
  std::size_t cap;
};

bool append_line(Result& r, const char* line, std::size_t len) {
  std::size_t need = r.len + len + 2;  // line end and NUL
  if (need > r.cap) {
    std::size_t cap = r.cap;
    while (cap < need) cap *= 2;
    char* p = static_cast<char*>(std::realloc(r.text, cap));
    if (p == nullptr) {
      dv_perror("YOL Agent : realloc failed 2008");
      dv_msg("YOL Agent : realloc failed 2008");
      return false;
    }
    r.text = p;
    r.cap = cap;
    worker_scratch.grep_result = p;
  }
  std::memcpy(r.text + r.len, line, len);
  r.len += len;
  r.text[r.len++] = '\n';
  r.text[r.len] = '\0';
  return true;
}

// Appends every line of data[0..len) that contains pattern; len ends at a
// line end. Returns false when the result cannot grow; *matched counts.
bool collect(Result& r, const char* data, std::size_t len, const char* pattern, std::size_t plen,
             bool first_only, bool* done, std::size_t* matched) {
  const char* p = data;
  const char* end = data + len;
  while (p < end) {
    const char* hit = static_cast<const char*>(memmem(p, static_cast<std::size_t>(end - p), pattern, plen));
    if (hit == nullptr) return true;
    const char* start = hit;
    while (start > data && start[-1] != '\n') --start;
    const char* stop = static_cast<const char*>(std::memchr(hit, '\n', static_cast<std::size_t>(end - hit)));
    if (stop == nullptr) stop = end;
    if (!append_line(r, start, static_cast<std::size_t>(stop - start))) return false;
    ++*matched;
    if (first_only) {
      *done = true;
      return true;
    }
    p = stop + 1;
  }
  return true;
}

}  // namespace

char* MY_GREP(int fd, const char* pattern, int first_only) {
  char chunk[kGrepChunk];
  const std::size_t plen = std::strlen(pattern);
  Result r{static_cast<char*>(std::malloc(kInitialResult)), 0, kInitialResult};
  if (r.text == nullptr) {
    dv_perror("YOL Agent : realloc failed 2008");
    dv_msg("YOL Agent : realloc failed 2008");
    return nullptr;
  }
  r.text[0] = '\0';
  worker_scratch.grep_result = r.text;
  ::lseek(fd, 0, SEEK_SET);

  std::size_t held = 0;  // bytes of a partial line kept at the front of chunk
  std::size_t matched = 0;
  bool done = false;
  bool ok = true;
  for (;;) {
    ssize_t n = cw_read(fd, chunk + held, sizeof chunk - held);
    if (n <= 0) break;
    std::size_t have = held + static_cast<std::size_t>(n);
    const char* last_end = static_cast<const char*>(memrchr(chunk, '\n', have));
    std::size_t complete = last_end == nullptr ? 0 : static_cast<std::size_t>(last_end - chunk) + 1;
    if (complete == 0 && have == sizeof chunk) complete = have;  // a line longer than a read: take it whole
    if (!collect(r, chunk, complete, pattern, plen, first_only != 0, &done, &matched)) {
      ok = false;
      break;
    }
    if (done) break;
    held = have - complete;
    std::memmove(chunk, chunk + complete, held);
  }
  // A last line without its line end is not a complete line.

  if (!ok || matched == 0) {
    free_grep_result(r.text);
    return nullptr;
  }
  return r.text;
}

void free_grep_result(char* result) {
  if (worker_scratch.grep_result == result) worker_scratch.grep_result = nullptr;
  std::free(result);
}

}  // namespace dorvat
