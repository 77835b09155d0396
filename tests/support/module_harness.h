// Drives built modules the way a host does: through the platform's loader,
// ENTRYPOINT, and the reference host library. Used by every module test in
// both builds (the win32 programs run under Wine).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "vfx.h"

namespace vfxtest {

// Folder of the built modules / of the host library, with a trailing separator.
std::string PluginDir();
std::string HostDir();

// A loaded module file (NAME.vfx from PluginDir(), or any path).
class Module {
 public:
  static std::unique_ptr<Module> Load(const std::string& nameOrPath, std::string* error = nullptr);
  ~Module();
  int32_t Call(int32_t effectIndex, int32_t command, void* record) const { return entry_(effectIndex, command, record); }

 private:
  Module(void* handle, EntryPointFn entry) : handle_(handle), entry_(entry) {}
  void* handle_;
  EntryPointFn entry_;
};

// The reference host library as the test program sees it (the same instance
// the modules load, since they load the same file).
struct HostLibrary {
  static HostLibrary& Get();  // loads it once; aborts the test program if it cannot
  decltype(&HostSetKeyframes) setKeyframes;
  decltype(&HostClearKeyframes) clearKeyframes;
  decltype(&HostSetDialogResult) setDialogResult;
  decltype(&HostSetProgressHandler) setProgressHandler;
  decltype(&HostSetAbortHandler) setAbortHandler;
  decltype(&HostFreeParamBlock) freeParamBlock;
  decltype(&HostLastDialog) lastDialog;
  decltype(&HostFillFieldHistory) fillFieldHistory;
  decltype(&HostResetCallLog) resetCallLog;
  decltype(&GetCallBackProcAddress) getCallBackProcAddress;
  decltype(&SetParamsDialog) setParamsDialog;
  decltype(&GetParamValueFloat) getParamValueFloat;
  decltype(&FillField) fillField;

  // Routes progress and abort to CallbackRecorder, clears keyframes and logs.
  void Reset();
  // Keyframes for one parameter; values stored by the parameter's PF_FLOAT flag.
  void Keyframes(const char* name, std::vector<std::pair<int32_t, double>> points);
};

constexpr uint8_t kSentinel = 0xA5;

// A RenderRequest inside a buffer of sentinel bytes, so a test can tell
// every host byte the plug-in must not write.
struct Request {
  Request();
  Request(const Request&) = delete;  // record points into its own bytes
  Request& operator=(const Request&) = delete;
  RenderRequest& operator*() { return *record; }
  RenderRequest* operator->() { return record; }
  // True when every host-owned byte still holds the sentinel.
  bool HostAreasUntouched() const;

  alignas(8) uint8_t bytes[sizeof(RenderRequest)];
  RenderRequest* record;
  std::string hostDirectory = HostDir();
};

// One CMD_RENDER over the given frames with a ParamBlock made by the host
// library's SetParamsDialog (through the module's CMD_SETTINGS) unless
// `withParams` is false. frameB and target may be empty.
struct RenderSetup {
  int32_t width = 0, height = 0;
  int32_t frameIndex = 0, frameCount = 1;
  uint32_t flags = 0;
  int32_t effectIndex = 1;
  bool withParams = true;
};
struct RenderResult {
  std::vector<Pixel> sourceA, sourceB, target;
  uint32_t flags;
};
RenderResult RenderFrames(const Module& module, const RenderSetup& setup, std::vector<Pixel> sourceA,
                          std::vector<Pixel> sourceB = {}, std::vector<Pixel> target = {});

// A module test's fixture: the host library's records reset and the named
// module loaded before every test.
class ModuleTest : public ::testing::Test {
 protected:
  explicit ModuleTest(std::string moduleName) : moduleName_(std::move(moduleName)) {}
  void SetUp() override;

  std::unique_ptr<Module> module;

 private:
  std::string moduleName_;
};

// CMD_INIT: answers the number of sub-effects and clears the request's
// ParamBlock, touching no host byte.
void ExpectInit(const Module& module, int32_t effectIndex, int32_t subEffectCount);

// What CMD_DESCRIBE must write into an EffectInfo besides the fixed words
// (reservedOne 1, reservedZero 0, reserved all 0) and an icon.
struct Description {
  int32_t effectClass, sourceCount, renderMode;
  const char* name;
  const char* description;
};
// CMD_DESCRIBE into a zeroed EffectInfo and into one of sentinel bytes, so a
// field left unwritten shows in one of them. Returns the icon's bits.
const uint8_t* ExpectDescribes(const Module& module, int32_t effectIndex, const Description& expected);

// One slot of the parameter table the dialog receives.
struct ParamRow {
  const char* name;
  int32_t min, max, start, end;
  uint32_t flags;
};
struct DialogTable {
  int32_t paramCount;
  std::vector<ParamRow> rows;  // the first slots; every later one must be empty
  const char* title;
  int32_t valueSlots = 6;  // entries of the value and flag arrays
  int32_t nameSlots = 6;
};
// CMD_SETTINGS: returns 1 after showing the dialog once with exactly this
// table, the notice line and the request's ParamBlock to fill, touching no
// host byte. Frees the block it made.
void ExpectSettingsDialog(const Module& module, int32_t effectIndex, const DialogTable& expected);

}  // namespace vfxtest
