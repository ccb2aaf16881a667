// Latin-1 widening; built with full loop vectorisation (see CMakeLists.txt),
// as it runs over every byte of answers of up to ten megabytes.
#include "velmira/dispatch/widen.h"

namespace velmira::dispatch {

void widen_latin1(const char* src, std::size_t n, std::uint16_t* dst) {
  const auto* in = reinterpret_cast<const unsigned char*>(src);
  for (std::size_t i = 0; i < n; ++i) dst[i] = in[i];
}

}  // namespace velmira::dispatch
