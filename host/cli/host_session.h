// The host side of the command protocol: the reference host library, and a
// loaded module described through CMD_INIT, CMD_DESCRIBE and CMD_SETTINGS
// and rendered through CMD_RENDER.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/callback/callback.h"
#include "host/loader/loader.h"
#include "host/cli/settings.h"
#include "frame/vfx.h"

namespace vfxcli {

// callback.dll from the program's own folder, loaded once for the whole run
// so that the modules, which load the same file, share its keyframes and
// handlers.
struct HostLibrary {
  static HostLibrary& Get();  // throws CliError
  std::string directory;      // hostDirectory: the library's folder, with a trailing separator
  decltype(&HostSetKeyframes) setKeyframes;
  decltype(&HostSetKeyframesAt) setKeyframesAt;
  decltype(&HostClearKeyframes) clearKeyframes;
  decltype(&HostSetProgressHandler) setProgressHandler;
  decltype(&HostSetAbortHandler) setAbortHandler;
  decltype(&HostFreeParamBlock) freeParamBlock;
  decltype(&HostLastDialog) lastDialog;
  std::unique_ptr<vfxhost::SharedLibrary> library;
};

struct SubEffectInfo {
  int32_t index = 0;  // from 1
  std::string name;
  std::string description;
  int32_t effectClass = 0;
  int32_t sourceCount = 0;
  int32_t renderMode = 0;
  const uint8_t* iconBits = nullptr;  // null without an icon; valid while the module is loaded
};

// A ParamBlock made by the host library's dialog; freed with the object.
class ParamBlock {
 public:
  explicit ParamBlock(MemoryHandle handle = nullptr) : handle_(handle) {}
  ~ParamBlock();
  ParamBlock(ParamBlock&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ParamBlock& operator=(ParamBlock&&) = delete;
  MemoryHandle handle() const { return handle_; }

 private:
  MemoryHandle handle_;
};

// What one CMD_RENDER gets. The result is read from sourceA or target by the
// effect's renderMode (ResultOf).
struct FrameRequest {
  Pixel* sourceA = nullptr;
  Pixel* sourceB = nullptr;
  Pixel* target = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameIndex = 0;
  int32_t frameCount = 1;
  uint32_t flags = 0;
};

class LoadedModule {
 public:
  // Loads and describes the module; throws CliError with the loader's reason.
  static std::unique_ptr<LoadedModule> Open(const std::string& path);

  std::string path;
  std::string fileName;
  std::vector<SubEffectInfo> effects;
  bool hasDialog = false;
  std::string dialogTitle;
  std::string notice;
  std::vector<ParamInfo> params;

  const SubEffectInfo& Effect(int32_t index) const;  // throws CliError when out of range
  // A ParamBlock through CMD_SETTINGS: every parameter from its start to its
  // end value unless a setting gives its curve. Null for a module without dialog.
  ParamBlock MakeParamBlock(int32_t effectIndex, const std::vector<Setting>& settings) const;
  // One CMD_RENDER; returns the frame holding the result.
  const Pixel* Render(int32_t effectIndex, const ParamBlock& block, const FrameRequest& frame) const;
  void About() const;

 private:
  int32_t Call(int32_t effectIndex, int32_t command, void* record) const { return entry_(effectIndex, command, record); }
  RenderRequest NewRequest() const;
  std::unique_ptr<vfxhost::SharedLibrary> library_;
  EntryPointFn entry_ = nullptr;
};

// "NAME[:INDEX]" or "PATH[:INDEX]": a bare name is NAME.vfx in pluginDir.
struct ModuleChoice {
  std::string path;
  int32_t effectIndex = 0;  // 0: not given
};
ModuleChoice ResolveModule(const std::string& text, const std::string& pluginDir);

// Which build a module file is of, from its header: "linux" (ELF), "win32"
// (PE for i386), "win64", "windows" (another PE); empty for anything else.
std::string ModuleBuildOf(const std::string& path);

// The plug-in folder of the program's own build: ../plugins/ beside it.
std::string DefaultPluginDir();
// `dir`, or DefaultPluginDir() when it is empty (no --plugins given).
std::string PluginDirOr(const std::string& dir);
// Every *.vfx file in `dir`, sorted by name; throws CliError if it cannot be read.
std::vector<std::string> ModuleFiles(const std::string& dir);

}  // namespace vfxcli
