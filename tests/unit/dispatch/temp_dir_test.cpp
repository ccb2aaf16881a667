// The temporary-files directory: TEMP, else SYSTEMROOT\TEMP, else empty,
// cut to 1,023 bytes.
#include "velmira/dispatch/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velmira::dispatch {
namespace {

// Sets or removes TEMP and SYSTEMROOT for each case and compares what getTemp returns. Both are
// set anew every time, since the environment is shared by the whole process.
void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
#endif
}

TEST(TempDirTest, TempThenSystemRootThenEmpty) {
  struct Case {
    std::optional<std::string> temp;
    std::optional<std::string> root;
    std::string want;
  };
  const std::string long_dir(2000, 'd');
  // In the last case the 2,000-byte root alone fills the 1,023 bytes, so nothing of \TEMP is left.
  const Case cases[] = {
      {"C:\\Users\\a\\Temp", "C:\\Windows", "C:\\Users\\a\\Temp"},
      {std::nullopt, "C:\\Windows", "C:\\Windows\\TEMP"},
      {std::nullopt, std::nullopt, ""},
      {long_dir, std::nullopt, long_dir.substr(0, kTempDirCap - 1)},
      {std::nullopt, long_dir, long_dir.substr(0, kTempDirCap - 1)},
  };
  for (const Case& c : cases) {
    set_env("TEMP", c.temp);
    set_env("SYSTEMROOT", c.root);
    EXPECT_EQ(getTemp(), c.want) << (c.temp ? "TEMP set" : "TEMP unset");
  }
}

}  // namespace
}  // namespace velmira::dispatch
