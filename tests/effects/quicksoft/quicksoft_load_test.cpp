// quicksoft imports from callback.dll at load time; without that library the
// module must fail to load and say why. The host library is never loaded here.
#include <gtest/gtest.h>

#include "loader.h"
#include "module_harness.h"

TEST(QuicksoftLoad, FailsCleanlyWithoutTheHostLibrary) {
  std::string error;
  const auto module = vfxhost::SharedLibrary::Open(vfxtest::PluginDir() + "quicksoft.vfx", &error);
  EXPECT_EQ(module, nullptr);
  EXPECT_NE(error.find("quicksoft.vfx"), std::string::npos) << error;

  // A module without the import still loads from the same folder.
  EXPECT_NE(vfxhost::SharedLibrary::Open(vfxtest::PluginDir() + "lighten.vfx"), nullptr);
}
