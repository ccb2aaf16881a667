// The version of this build, the same for every program, library and jar
// of the tree: "MAJOR.MINOR.PATCH".
//
// Any thread.
#pragma once

namespace velmira {

// A static text; never null.
const char* version_text() noexcept;

}  // namespace velmira
