// The build's version, set by the build from the project's one version.
#include "base/version.h"

#ifndef VELMIRA_VERSION
#error "VELMIRA_VERSION comes from the build (base/CMakeLists.txt)"
#endif

namespace velmira {

const char* version_text() noexcept { return VELMIRA_VERSION; }

}  // namespace velmira
