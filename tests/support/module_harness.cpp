/*
 * Loads module files and the host library, and runs one render through a module's entry point. The
 * host library is opened once per process and is brought up before the first module. A render
 * builds a sentinel-filled request, lets the module make its parameters through the settings
 * command, attaches the frames, renders and hands the buffers back. A broken test setup aborts the
 * program, while a module that fails to load is reported to the caller.
 */
#include "module_harness.h"

#include <cstdio>
#include <cstdlib>

#include "kernel_harness.h"
#include "loader.h"

namespace vfxtest {

namespace {

// An unset and an empty variable both abort. The result ends in a separator, so callers can append
// a file name directly.
std::string EnvDir(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s is not set: run the tests through ctest\n", variable);
    std::abort();
  }
  std::string dir = value;
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

// Aborts on a missing export, so each pointer stored in HostLibrary is non-null. The cast trusts
// Fn to match the export's real signature.
template <typename Fn>
Fn Resolve(const vfxhost::SharedLibrary& library, const char* name) {
  void* symbol = library.Symbol(name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "callback.dll lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

std::string PluginDir() { return EnvDir("VFX_PLUGIN_DIR"); }
std::string HostDir() { return EnvDir("VFX_HOST_DIR"); }

std::unique_ptr<Module> Module::Load(const std::string& nameOrPath, std::string* error) {
  HostLibrary::Get();  // modules that import from callback.dll find it already loaded
  // A slash or backslash anywhere makes it a path, used as given; a bare name gets the plug-in
  // folder and the .vfx ending.
  const bool isPath = nameOrPath.find_first_of("/\\") != std::string::npos;
  const std::string path = isPath ? nameOrPath : PluginDir() + nameOrPath + ".vfx";
  auto library = vfxhost::SharedLibrary::Open(path, error);
  if (library == nullptr) return nullptr;
  auto entry = reinterpret_cast<EntryPointFn>(library->Symbol("ENTRYPOINT"));
  if (entry == nullptr) {
    if (error != nullptr) *error = path + " has no ENTRYPOINT";
    return nullptr;
  }
  // Ownership passes to the Module as an untyped handle. The constructor is private, so
  // std::make_unique could not call it.
  return std::unique_ptr<Module>(new Module(library.release(), entry));
}

// The cast must name the type that Load released, or the wrong destructor would run.
Module::~Module() { delete static_cast<vfxhost::SharedLibrary*>(handle_); }

HostLibrary& HostLibrary::Get() {
  static HostLibrary host = [] {
    std::string error;
    // Static, so the library object outlives this initialiser; the function pointers resolved
    // below lead into it.
    static auto library = vfxhost::SharedLibrary::Open(HostDir() + "callback.dll", &error);
    if (library == nullptr) {
      std::fprintf(stderr, "cannot load the host library: %s\n", error.c_str());
      std::abort();
    }
    HostLibrary h;
    // Taking the type from the member keeps each pointer in step with its declaration in the host
    // header.
    h.setKeyframes = Resolve<decltype(h.setKeyframes)>(*library, "HostSetKeyframes");
    h.clearKeyframes = Resolve<decltype(h.clearKeyframes)>(*library, "HostClearKeyframes");
    h.setDialogResult = Resolve<decltype(h.setDialogResult)>(*library, "HostSetDialogResult");
    h.setProgressHandler = Resolve<decltype(h.setProgressHandler)>(*library, "HostSetProgressHandler");
    h.setAbortHandler = Resolve<decltype(h.setAbortHandler)>(*library, "HostSetAbortHandler");
    h.freeParamBlock = Resolve<decltype(h.freeParamBlock)>(*library, "HostFreeParamBlock");
    h.lastDialog = Resolve<decltype(h.lastDialog)>(*library, "HostLastDialog");
    h.fillFieldHistory = Resolve<decltype(h.fillFieldHistory)>(*library, "HostFillFieldHistory");
    h.resetCallLog = Resolve<decltype(h.resetCallLog)>(*library, "HostResetCallLog");
    h.getCallBackProcAddress = Resolve<decltype(h.getCallBackProcAddress)>(*library, "GetCallBackProcAddress");
    h.setParamsDialog = Resolve<decltype(h.setParamsDialog)>(*library, "SetParamsDialog");
    h.getParamValueFloat = Resolve<decltype(h.getParamValueFloat)>(*library, "GetParamValueFloat");
    h.fillField = Resolve<decltype(h.fillField)>(*library, "FillField");
    return h;
  }();
  return host;
}

void HostLibrary::Reset() {
  // Clears what an earlier test recorded and sets the recorder to never abort; a test that wants
  // an abort must arm it after this.
  CallbackRecorder::Reset();
  setProgressHandler(CallbackRecorder::progress());
  setAbortHandler(CallbackRecorder::testAbort());
  setDialogResult(0);
  clearKeyframes();
  resetCallLog();
}

void HostLibrary::Keyframes(const char* name, std::vector<std::pair<int32_t, double>> points) {
  std::vector<int32_t> times;
  std::vector<double> values;
  for (auto& [t, v] : points) {
    times.push_back(t);
    values.push_back(v);
  }
  // The host gets parallel arrays of equal length, which live only until this method returns.
  setKeyframes(name, static_cast<int32_t>(points.size()), times.data(), values.data());
}

Request::Request() {
  // Has to come first, as it overwrites the whole record, including the fields set below.
  std::memset(bytes, kSentinel, sizeof(bytes));
  record = reinterpret_cast<RenderRequest*>(bytes);
  record->paramBlock = nullptr;
  record->sourceA = record->sourceB = record->target = nullptr;
  record->height = record->width = 0;
  record->frameIndex = 0;
  record->frameCount = 1;
  record->flags = 0;
  // The string member is initialised before this body runs, and the deleted copies keep the
  // pointer tied to this object.
  record->hostDirectory = hostDirectory.c_str();
}

// Compares the host areas byte by byte, so a write of the sentinel value itself goes unnoticed.
bool Request::HostAreasUntouched() const {
  struct Range {
    size_t offset, size;
  };
  const Range hostAreas[] = {
      {offsetof(RenderRequest, hostArea0), sizeof(RenderRequest::hostArea0)},
      {offsetof(RenderRequest, hostArea1), sizeof(RenderRequest::hostArea1)},
      {offsetof(RenderRequest, hostArea2), sizeof(RenderRequest::hostArea2)},
      {offsetof(RenderRequest, hostArea3), sizeof(RenderRequest::hostArea3)},
      {offsetof(RenderRequest, hostArea4), sizeof(RenderRequest::hostArea4)},
  };
  for (const Range& r : hostAreas) {
    for (size_t i = 0; i < r.size; ++i) {
      if (bytes[r.offset + i] != kSentinel) return false;
    }
  }
  return true;
}

// Takes the frames by value: the module works on these copies, and the result returns them with
// whatever it wrote.
RenderResult RenderFrames(const Module& module, const RenderSetup& setup, std::vector<Pixel> sourceA,
                          std::vector<Pixel> sourceB, std::vector<Pixel> target) {
  Request request;
  request->width = setup.width;
  request->height = setup.height;
  request->frameIndex = setup.frameIndex;
  request->frameCount = setup.frameCount;
  request->flags = setup.flags;
  // Runs before the frames are attached, so the settings command sees null frame pointers.
  if (setup.withParams) module.Call(setup.effectIndex, CMD_SETTINGS, &*request);
  // An empty vector's data() need not be null, so a missing frame is passed as null explicitly.
  request->sourceA = sourceA.empty() ? nullptr : sourceA.data();
  request->sourceB = sourceB.empty() ? nullptr : sourceB.data();
  request->target = target.empty() ? nullptr : target.data();
  module.Call(setup.effectIndex, CMD_RENDER, &*request);
  HostLibrary::Get().freeParamBlock(request->paramBlock);
  // The buffers are moved out only after the last call that uses their raw pointers.
  return {std::move(sourceA), std::move(sourceB), std::move(target), request->flags};
}

}  // namespace vfxtest
