// MY_GREP: the lines of a file that contain a pattern.
//
// Worker thread only (tests: the calling thread): the result is recorded
// in worker_scratch while it is collected.
#pragma once

#include <cstddef>

namespace dorvat {

// Bytes asked for per read of the file.
constexpr std::size_t kGrepChunk = 4096;

// Reads the file behind fd from its start and returns the lines that
// contain pattern, each followed by a line end, as one text the caller
// frees with free_grep_result(); null when no line matches or the result
// cannot grow ("YOL Agent : realloc failed 2008"). With first_only it
// stops after the first match. The result has no size limit other than
// memory. The reads are cancellable stretches; the partial line at the
// end of a read is kept and completed by the next one, so the file is
// read once, front to back.
char* MY_GREP(int fd, const char* pattern, int first_only);

// Frees a MY_GREP result.
void free_grep_result(char* result);

}  // namespace dorvat
