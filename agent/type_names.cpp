// Java names for JVMTI values.
#include "agent/type_names.h"

#include <jvmti.h>

#include <cstring>

#include "base/bounded_text.h"

namespace agent {

namespace {

const char* primitive(char c) {
  switch (c) {
    case 'Z':
      return "boolean";
    case 'B':
      return "byte";
    case 'C':
      return "char";
    case 'S':
      return "short";
    case 'I':
      return "int";
    case 'J':
      return "long";
    case 'F':
      return "float";
    case 'D':
      return "double";
    case 'V':
      return "void";
    default:
      return nullptr;
  }
}

}  // namespace

void class_name_from_signature(const char* sig, char* out, std::size_t cap) {
  if (cap == 0) return;
  out[0] = '\0';
  if (sig == nullptr) return;
  std::size_t dims = 0;
  while (sig[dims] == '[') ++dims;
  const char* base = sig + dims;
  std::size_t len = 0;
  if (base[0] == 'L') {
    const char* end = std::strchr(base, ';');
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - base - 1) : std::strlen(base + 1);
    velmira::copy_text_n(out, cap, base + 1, n);
    for (char* p = out; *p != '\0'; ++p)
      if (*p == '/') *p = '.';
  } else if (const char* p = base[0] != '\0' && base[1] == '\0' ? primitive(base[0]) : nullptr) {
    velmira::copy_text(out, cap, p);
  } else {
    velmira::copy_text(out, cap, sig);
    return;
  }
  len = std::strlen(out);
  for (std::size_t i = 0; i < dims && len + 2 < cap; ++i) {
    out[len++] = '[';
    out[len++] = ']';
  }
  out[len] = '\0';
}

const char* java_state_name(int state) {
  const int s = state & JVMTI_JAVA_LANG_THREAD_STATE_MASK;
  if (s == JVMTI_JAVA_LANG_THREAD_STATE_NEW) return "NEW";
  if (s == JVMTI_JAVA_LANG_THREAD_STATE_TERMINATED) return "TERMINATED";
  if (s == JVMTI_JAVA_LANG_THREAD_STATE_BLOCKED) return "BLOCKED";
  if (s == JVMTI_JAVA_LANG_THREAD_STATE_WAITING) return "WAITING";
  if (s == JVMTI_JAVA_LANG_THREAD_STATE_TIMED_WAITING) return "TIMED_WAITING";
  return "RUNNABLE";
}

}  // namespace agent
