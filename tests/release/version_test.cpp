// The one version of CMake's project() where a user or a host reads it:
// natively the first line of vfx --version, each frei0r plug-in's info and
// the root element of each Kdenlive description; in the win32 build the
// version resource of every module, callback.dll and vfx.exe (whose --version
// the Windows archive's test reads under Wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "module_harness.h"
#include "vfx_version.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include "frei0r_api.h"
#endif

namespace {

namespace fs = std::filesystem;

// Looks only at the folder itself, not its subfolders, in no fixed order. The extension includes
// its dot and must match in case; a folder that cannot be opened throws.
std::vector<fs::path> FilesIn(const std::string& dir, const std::string& extension) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == extension) files.push_back(entry.path());
  return files;
}

#if defined(_WIN32)

struct FileVersion {
  DWORD high = 0, low = 0;  // VS_FIXEDFILEINFO's dwFileVersionMS and LS
  std::string text;         // the ProductVersion string
  bool found = false;
};

// Asks for the resource's size, then reads it into a block of that size. A file without a version
// resource returns early with found still false.
FileVersion VersionOf(const fs::path& file) {
  FileVersion version;
  const std::string name = file.string();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(name.c_str(), &ignored);
  if (size == 0) return version;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(name.c_str(), 0, size, block.data())) return version;
  void* value = nullptr;
  UINT length = 0;
  // The root entry is the fixed binary part. The pointer returned points into block, so the values
  // are copied out before block goes away.
  if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    version.high = fixed->dwFileVersionMS;
    version.low = fixed->dwFileVersionLS;
    version.found = true;
  }
  // The string sits under one language and code page key; a resource that files it under another
  // key leaves text empty, and the comparison with VFX_VERSION_STRING then fails.
  if (VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion", &value, &length) && length > 0)
    version.text = static_cast<const char*>(value);
  return version;
}

TEST(Version, EveryShippedWindowsFileCarriesIt) {
  std::vector<fs::path> files = FilesIn(vfxtest::PluginDir(), ".vfx");
  // An exact count, so adding or dropping a module means changing this number too.
  ASSERT_EQ(files.size(), 15u);
  files.push_back(vfxtest::HostDir() + "callback.dll");
  files.push_back(vfxtest::HostDir() + "vfx.exe");
  for (const fs::path& file : files) {
    const FileVersion version = VersionOf(file);
    ASSERT_TRUE(version.found) << file;
    // Two 16-bit halves to a word: version 2.3.4 gives high 0x00020003 and low 0x00040000, so the
    // fourth number must be 0.
    EXPECT_EQ(version.high, static_cast<DWORD>(VFX_VERSION_MAJOR << 16 | VFX_VERSION_MINOR)) << file;
    EXPECT_EQ(version.low, static_cast<DWORD>(VFX_VERSION_PATCH << 16)) << file;
    EXPECT_EQ(version.text, VFX_VERSION_STRING) << file;
  }
}

#else

// Returns an empty string if the command cannot start or prints nothing. Carriage returns are
// dropped, so CRLF output compares equal.
std::string FirstLineOf(const std::string& command) {
  std::string line;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return line;
  for (int c = std::fgetc(out); c != EOF && c != '\n'; c = std::fgetc(out))
    if (c != '\r') line += static_cast<char>(c);
  pclose(out);
  return line;
}

TEST(Version, VfxReportsTheReleaseFirst) {
  const std::string line = FirstLineOf("\"" + vfxtest::HostDir() + "vfx\" --version");
  const std::string release = std::string("vfx ") + VFX_VERSION_STRING;
  // Either the whole line or a prefix up to the commit note: for release 1.2.3, "vfx 1.2.3 (commit
  // ab)" passes and "vfx 1.2.30" does not.
  EXPECT_TRUE(line == release || line.rfind(release + " (commit ", 0) == 0) << line;
}

TEST(Version, EveryFrei0rPluginReportsMajorAndMinor) {
  const std::vector<fs::path> plugins = FilesIn(std::getenv("VFX_FREI0R_DIR"), ".so");
  // Without a lower bound an empty folder would pass, as the loop would check nothing.
  ASSERT_GE(plugins.size(), 15u);
  for (const fs::path& plugin : plugins) {
    // Every plug-in exports the same entry names, so each is loaded with local symbols and looked
    // up through its own handle.
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto info = reinterpret_cast<void (*)(f0r_plugin_info_t*)>(dlsym(handle, "f0r_get_plugin_info"));
    ASSERT_NE(info, nullptr) << plugin;
    f0r_plugin_info_t described{};
    info(&described);
    EXPECT_EQ(described.major_version, VFX_VERSION_MAJOR) << plugin;
    EXPECT_EQ(described.minor_version, VFX_VERSION_MINOR) << plugin;
    dlclose(handle);
  }
}

// Kdenlive compares this attribute with the version the plug-in reports.
TEST(Version, EveryKdenliveDescriptionCarriesMajorAndMinor) {
  // The variable's value must end in a separator, since the subfolder is appended directly.
  const std::string kdenlive = std::string(std::getenv("VFX_FREI0R_DIR")) + "kdenlive/";
  std::vector<fs::path> descriptions = FilesIn(kdenlive + "effects", ".xml");
  for (const fs::path& file : FilesIn(kdenlive + "transitions", ".xml")) descriptions.push_back(file);
  ASSERT_GE(descriptions.size(), 17u);
  // Excluding > keeps the match inside the root's opening tag; group 2 is the version text.
  const std::regex root("<(effect|transition) [^>]*version=\"([^\"]*)\"");
  const std::string expected = std::to_string(VFX_VERSION_MAJOR) + "." + std::to_string(VFX_VERSION_MINOR);
  for (const fs::path& file : descriptions) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The match holds iterators into this string, so it must outlive the use of match below.
    const std::string xml = text.str();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(xml, match, root)) << file;
    EXPECT_EQ(match[2].str(), expected) << file;
  }
}

#endif

}  // namespace
