// A kernel socket table as dorvat reads it: the fuzz input is the file
// (held in memory), MY_GREP picks the lines holding a search key and each
// line is parsed for its remote port and inode. The first bytes choose the
// key's port, address and table kind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dorvat/log.h"
#include "dorvat/xtier/my_grep.h"
#include "dorvat/xtier/proc_net.h"
#include "tests/fuzz/fuzz_util.h"

using namespace dorvat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yolloglevel.store(0);
  if (size < 7) return 0;
  const bool v6 = (data[0] & 1) != 0;
  const unsigned port = static_cast<unsigned>(data[1]) << 8 | data[2];
  std::uint32_t addr;
  std::memcpy(&addr, data + 3, 4);
  // The kernel's tables are text: no NUL bytes.
  std::string table = velmira::fuzz::as_text(data + 7, size - 7);
  for (char& ch : table) {
    if (ch == '\0') ch = ' ';
  }
  data = reinterpret_cast<const std::uint8_t*>(table.data());
  size = table.size();

  // Every line alone, as the tables' lines are read.
  std::uint32_t rport = 0, inode = 0;
  for (std::size_t start = 0; start <= size;) {
    const void* nl = std::memchr(data + start, '\n', size - start);
    std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - data) : size;
    // An exact-size copy: the parser must not read past the line.
    std::uint8_t* line = new std::uint8_t[end - start + 1];
    std::memcpy(line, data + start, end - start);
    (void)parse_net_line(reinterpret_cast<const char*>(line), end - start, v6, &rport, &inode);
    delete[] line;
    start = end + 1;
  }

  // The whole table through MY_GREP, with the key of the chosen connection.
  char key[64];
  net_search_key(key, sizeof key, port, addr, v6);
  if (strnlen(key, sizeof key) >= sizeof key) __builtin_trap();
  int fd = ::memfd_create("proc_net", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (velmira::fuzz::write_all_fd(fd, data, size)) {
    for (int first_only = 0; first_only < 2; ++first_only) {
      char* lines = MY_GREP(fd, key, first_only);
      if (lines != nullptr) {
        for (char* line = lines; *line != '\0';) {
          char* end = std::strchr(line, '\n');
          std::size_t len = end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
          if (std::strstr(line, key) == nullptr) __builtin_trap();
          (void)parse_net_line(line, len, v6, &rport, &inode);
          line += len + (end != nullptr ? 1 : 0);
        }
        free_grep_result(lines);
      }
    }
    // A key made of input bytes as well.
    char other[32];
    std::size_t n = size < sizeof other - 1 ? size : sizeof other - 1;
    std::memcpy(other, data, n);
    other[n] = '\0';
    if (other[0] != '\0') free_grep_result(MY_GREP(fd, other, 0));
  }
  ::close(fd);
  return 0;
}
