// quicksoft imports from callback.dll at load time; without that library the
// module must fail to load and say why. The host library is never loaded here.
#include <gtest/gtest.h>

#include <filesystem>

#include "loader.h"
#include "module_harness.h"

namespace fs = std::filesystem;

TEST(QuicksoftLoad, FailsCleanlyWithoutTheHostLibrary) {
  // A copy in a folder of its own: neither the run path ($ORIGIN/../host)
  // nor the Windows search order finds a callback.dll from there.
  const fs::path folder = fs::temp_directory_path() / "vfx_quicksoft_load_test" / "plugins";
  fs::create_directories(folder);
  const fs::path copy = folder / "quicksoft.vfx";
  fs::copy_file(vfxtest::PluginDir() + "quicksoft.vfx", copy, fs::copy_options::overwrite_existing);

  std::string error;
  const auto module = vfxhost::SharedLibrary::Open(copy.string(), &error);
  EXPECT_EQ(module, nullptr);
  EXPECT_FALSE(error.empty());  // the loader says why
  std::error_code ignored;  // Windows may hold the file a moment after the failed load
  fs::remove_all(folder.parent_path(), ignored);

  // A module without the import still loads from the plug-in folder.
  EXPECT_NE(vfxhost::SharedLibrary::Open(vfxtest::PluginDir() + "lighten.vfx"), nullptr);
}
