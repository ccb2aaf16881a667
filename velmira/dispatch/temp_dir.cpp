// The temporary-files directory from the environment.
#include "velmira/dispatch/temp_dir.h"

#include <cstdlib>

#include "base/bounded_text.h"

namespace velmira::dispatch {

// Takes TEMP whenever it is set, even to an empty text, and otherwise builds on SYSTEMROOT, so
// "C:\Windows" gives "C:\Windows\TEMP".
std::string getTemp() {
  char dir[kTempDirCap];
  dir[0] = '\0';
  if (const char* temp = std::getenv("TEMP")) {
    copy_text(dir, temp);
  } else if (const char* root = std::getenv("SYSTEMROOT")) {
    format_text(dir, sizeof dir, "%s\\TEMP", root);
  }
  return dir;
}

}  // namespace velmira::dispatch
