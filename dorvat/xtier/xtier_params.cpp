// Reading the "xtier01" parameter text.
#include "dorvat/xtier/xtier_params.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/bounded_text.h"
#include "dorvat/xtier/host_addr.h"

namespace dorvat {

namespace {

bool all_digits(const char* s, std::size_t len) {
  if (len == 0) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

XtierParamsFault parse_xtier_params(const char* params, XtierParams* out) {
  XtierParams& p = *out;
  p.port = 0;
  p.text[0] = '\0';
  p.count = 0;

  // Port, bar, and the word up to the first white space.
  const char* s = params;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  char* after_port = nullptr;
  unsigned long port = std::isdigit(static_cast<unsigned char>(*s)) ? std::strtoul(s, &after_port, 10) : 0;
  if (after_port == nullptr || *after_port != '|' || std::strlen(after_port + 1) > kXtierParamsMax)
    return XtierParamsFault::kParams;
  const char* rest = after_port + 1;
  std::size_t word_len = 0;
  while (rest[word_len] != '\0' && !std::isspace(static_cast<unsigned char>(rest[word_len]))) ++word_len;
  if (word_len == 0) return XtierParamsFault::kParams;
  p.port = port;
  velmira::copy_text_n(p.text, rest, word_len);

  char* bar = std::strchr(p.text, '|');
  if (bar == nullptr || static_cast<std::size_t>(bar - p.text) > kClientHostMax)
    return XtierParamsFault::kWord;
  *bar = '\0';
  char* pid_list = bar + 1;
  if (char* end = std::strchr(pid_list, '|')) *end = '\0';

  for (char* item = pid_list; *item != '\0' && p.count < kMaxWalkItems;) {
    char* comma = std::strchr(item, ',');
    std::size_t len = comma != nullptr ? static_cast<std::size_t>(comma - item) : std::strlen(item);
    if (comma != nullptr) *comma = '\0';
    if (all_digits(item, len)) p.item_at[p.count++] = static_cast<std::uint16_t>(item - p.text);
    if (comma == nullptr) break;
    item = comma + 1;
  }
  return XtierParamsFault::kNone;
}

}  // namespace dorvat
