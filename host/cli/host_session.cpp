/*
 * Finds effect modules, loads them and drives them through their single entry point. ResolveModule
 * turns the user's text into a path and an optional effect index, LoadedModule::Open loads that
 * path and gathers its effects and parameters, MakeParamBlock turns settings into a parameter
 * block, and Render passes that block along with a frame. All of this shares one HostLibrary,
 * whose keyframes and dialog record are state for the whole process, so the code clears or
 * compares them around its CMD_SETTINGS calls.
 */
#include "host/cli/host_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/cli/cli_error.h"
#include "host/cli/names.h"

namespace vfxcli {

namespace {

// Looks up one export and fails at load time when it is missing, so the function pointers in
// HostLibrary are not null once Get has returned. The cast is unchecked: Fn must be the export's
// real signature, which callers take from its declaration with decltype.
template <typename Fn>
Fn Resolve(const vfxhost::SharedLibrary& library, const char* name, const std::string& path) {
  void* symbol = library.Symbol(name);
  if (symbol == nullptr) throw CliError(path + " lacks " + name);
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

HostLibrary& HostLibrary::Get() {
  // Built on the first call and kept until the program ends. If the lambda throws, the static
  // stays uninitialised and the next call tries the load again.
  static HostLibrary host = [] {
    HostLibrary h;
    h.directory = vfxhost::ProgramDirectory();
    const std::string path = h.directory + "callback.dll";
    std::string error;
    h.library = vfxhost::SharedLibrary::Open(path, &error);
    if (h.library == nullptr) throw CliError("cannot load the host library " + path + ": " + error);
    const vfxhost::SharedLibrary& lib = *h.library;
    h.setKeyframes = Resolve<decltype(&HostSetKeyframes)>(lib, "HostSetKeyframes", path);
    h.setKeyframesAt = Resolve<decltype(&HostSetKeyframesAt)>(lib, "HostSetKeyframesAt", path);
    h.clearKeyframes = Resolve<decltype(&HostClearKeyframes)>(lib, "HostClearKeyframes", path);
    h.setProgressHandler = Resolve<decltype(&HostSetProgressHandler)>(lib, "HostSetProgressHandler", path);
    h.setAbortHandler = Resolve<decltype(&HostSetAbortHandler)>(lib, "HostSetAbortHandler", path);
    h.freeParamBlock = Resolve<decltype(&HostFreeParamBlock)>(lib, "HostFreeParamBlock", path);
    h.lastDialog = Resolve<decltype(&HostLastDialog)>(lib, "HostLastDialog", path);
    return h;
  }();
  return host;
}

// A moved-from block holds null, so a handle is freed once however often its owner was moved.
ParamBlock::~ParamBlock() {
  if (handle_ != nullptr) HostLibrary::Get().freeParamBlock(handle_);
}

RenderRequest LoadedModule::NewRequest() const {
  RenderRequest request{};
  request.hostDirectory = HostLibrary::Get().directory.c_str();
  return request;
}

// Looks only at the first 1024 bytes. A file that cannot be opened, is too short or has its PE
// header further on gives an empty string, and Open then leaves the verdict to the loader.
std::string ModuleBuildOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[1024] = {};
  file.read(head, sizeof head);
  const size_t got = static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0));
  const auto* bytes = reinterpret_cast<const unsigned char*>(head);
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  if (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return "linux";
  // MZ, then at 0x3c the offset of "PE\0\0" and the machine after it.
  if (got < 0x40 || head[0] != 'M' || head[1] != 'Z') return "";
  // Little-endian: the bytes 80 00 00 00 give 0x80. The last byte is widened before the shift so
  // that a value of 0x80 or more does not run into the sign bit of an int.
  const size_t pe = bytes[0x3c] | bytes[0x3d] << 8 | bytes[0x3e] << 16 | static_cast<size_t>(bytes[0x3f]) << 24;
  // Signature and machine take six bytes, so after a full read of 1024 pe may be at most 1018. At
  // this point got is at least 0x40, so the subtraction cannot wrap.
  if (pe > got - 6 || std::memcmp(head + pe, "PE\0\0", 4) != 0) return "";
  const unsigned machine = bytes[pe + 4] | bytes[pe + 5] << 8;
  return machine == 0x14c ? "win32" : machine == 0x8664 ? "win64" : "windows";
}

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path) {
  HostLibrary& host = HostLibrary::Get();  // modules importing from it find it loaded
  std::unique_ptr<LoadedModule> module(new LoadedModule());
  module->path = path;
  module->fileName = std::filesystem::path(path).filename().string();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw CliError("cannot load " + path + ": no such file");
  // A module of the other build: the loader's own words would only say the
  // header is wrong.
  const std::string kind = ModuleBuildOf(path);
#if defined(_WIN32)
  if (kind == "linux") throw CliError("cannot load " + path + ": it is a Linux module; the Linux vfx runs it");
#else
  if (!kind.empty() && kind != "linux")
    throw CliError("cannot load " + path + ": it is a " + kind + " module; vfx.exe (on Windows or under Wine) runs it");
#endif
  std::string error;
  module->library_ = vfxhost::SharedLibrary::Open(path, &error);
  if (module->library_ == nullptr) {
    // Some loaders name the file in their reason already.
    if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
    throw CliError("cannot load " + path + ": " + error);
  }
  module->entry_ = reinterpret_cast<EntryPointFn>(module->library_->Symbol("ENTRYPOINT"));
  if (module->entry_ == nullptr) throw CliError("cannot load " + path + ": it exports no ENTRYPOINT");

  RenderRequest request = module->NewRequest();
  const int32_t count = module->Call(1, CMD_INIT, &request);
  if (count < 1) throw CliError("cannot load " + path + ": CMD_INIT reports " + std::to_string(count) + " effects");
  for (int32_t index = 1; index <= count; ++index) {
    EffectInfo info{};
    module->Call(index, CMD_DESCRIBE, &info);
    module->effects.push_back({index, info.name != nullptr ? info.name : "", info.description != nullptr ? info.description : "",
                               info.effectClass, info.sourceCount, info.renderMode,
                               info.hasIcon != 0 ? info.iconBits : nullptr});
  }

  // The table arrives through the dialog; its arrays are the module's constants.
  host.clearKeyframes();
  // The dialog record is shared by all modules, so its contents may come from an earlier one. Only
  // a rise in the call count shows that this module opened the dialog.
  const int32_t callsBefore = host.lastDialog()->calls;
  module->Call(1, CMD_SETTINGS, &request);
  const HostDialogCall& dialog = *host.lastDialog();
  // Describing needs no parameter block, but the module may have made one; this owner frees it on
  // the way out, also when a copy below throws.
  ParamBlock discarded(request.paramBlock);
  module->hasDialog = dialog.calls > callsBefore;
  if (module->hasDialog) {
    module->dialogTitle = dialog.dialogTitle != nullptr ? dialog.dialogTitle : "";
    module->notice = dialog.noticeString != nullptr ? dialog.noticeString : "";
    for (int32_t i = 0; i < dialog.paramCount; ++i)
      module->params.push_back({dialog.paramNames[i] != nullptr ? dialog.paramNames[i] : "", dialog.minValues[i],
                                dialog.maxValues[i], dialog.startValues[i], dialog.endValues[i], dialog.paramFlags[i]});
  }
  return module;
}

const SubEffectInfo& LoadedModule::Effect(int32_t index) const {
  if (index < 1 || index > static_cast<int32_t>(effects.size()))
    throw CliError(fileName + " has effects 1 to " + std::to_string(effects.size()) + ", not " + std::to_string(index));
  return effects[index - 1];
}

ParamBlock LoadedModule::MakeParamBlock(int32_t effectIndex, const std::vector<Setting>& settings) const {
  HostLibrary& host = HostLibrary::Get();
  // Curves left by an earlier call would otherwise apply to this one too, as the library keeps
  // them for the whole process.
  host.clearKeyframes();
  for (const Setting& setting : settings) {
    std::vector<int32_t> times;
    std::vector<double> values;
    for (const Keyframe& k : setting.points) {
      times.push_back(k.time);
      values.push_back(k.value);
    }
    host.setKeyframesAt(static_cast<int32_t>(setting.index), static_cast<int32_t>(times.size()), times.data(),
                        values.data());
  }
  RenderRequest request = NewRequest();
  const int32_t accepted = Call(effectIndex, CMD_SETTINGS, &request);
  // Cleared before the result is judged, so that a failed dialog leaves no curves behind either.
  // For the same reason the handle gets its owner before the throw.
  host.clearKeyframes();
  ParamBlock block(request.paramBlock);
  if (hasDialog && accepted != 1) throw CliError(fileName + ": the settings dialog failed");
  return block;
}

const Pixel* LoadedModule::Render(int32_t effectIndex, const ParamBlock& block, const FrameRequest& frame) const {
  RenderRequest request = NewRequest();
  request.paramBlock = block.handle();
  request.sourceA = frame.sourceA;
  request.sourceB = frame.sourceB;
  request.target = frame.target;
  request.width = frame.width;
  request.height = frame.height;
  request.frameIndex = frame.frameIndex;
  request.frameCount = frame.frameCount;
  request.flags = frame.flags;
  Call(effectIndex, CMD_RENDER, &request);
  // With renderMode 2 the result is in sourceA, so a caller must not count on finding its source
  // pixels there afterwards.
  return Effect(effectIndex).renderMode == 2 ? frame.sourceA : frame.target;
}

void LoadedModule::About() const { entry_(1, CMD_ABOUT, nullptr); }

namespace {

bool EndsWithVfx(const std::string& name) {
  return name.size() > 4 && FoldName(name.substr(name.size() - 4)) == ".vfx";
}

// A name of the plug-in folder: its file name with or without .vfx, or an
// effect's display name, which also picks that effect of its module.
void FindInPluginDir(std::string name, const std::string& pluginDir, ModuleChoice* choice) {
  // The name is a copy because ResolveModule passes the path of the very choice that is
  // overwritten below. An unreadable folder is swallowed here and leaves the list empty.
  std::vector<std::string> files;
  try {
    files = ModuleFiles(pluginDir);
  } catch (const CliError&) {
  }
  const std::string stem = EndsWithVfx(name) ? name.substr(0, name.size() - 4) : name;
  // An unreadable or empty folder: the file's own "cannot load" says why.
  choice->path = (std::filesystem::path(pluginDir) / (stem + ".vfx")).string();
  if (files.empty()) return;
  const std::string folded = FoldName(stem);
  for (const std::string& file : files)
    if (FoldName(std::filesystem::path(file).stem().string()) == folded) {
      choice->path = file;
      return;
    }
  std::vector<std::string> candidates;
  std::string known;
  for (const std::string& file : files) {
    const std::string fileStem = std::filesystem::path(file).stem().string();
    candidates.push_back(fileStem);
    known += (known.empty() ? "" : ", ") + fileStem;
    std::unique_ptr<LoadedModule> module;
    try {
      module = LoadedModule::Open(file);
    } catch (const CliError&) {
      continue;
    }
    std::string shown;
    for (const SubEffectInfo& effect : module->effects) {
      if (FoldName(effect.name) == FoldName(name)) {
        choice->path = file;
        if (choice->effectIndex == 0) choice->effectIndex = effect.index;
        return;
      }
      candidates.push_back(effect.name);
      shown += (shown.empty() ? "" : ", ") + effect.name;
    }
    if (!shown.empty()) known += " (" + shown + ")";
  }
  // The help command in main tests for the opening words "no effect called" to word its own error,
  // so the two must change together.
  throw CliError("no effect called \"" + name + "\" in " + pluginDir + DidYouMean(name, candidates) + "effects: " + known);
}

}  // namespace

ModuleChoice ResolveModule(const std::string& text, const std::string& pluginDir) {
  ModuleChoice choice{text, 0};
  // The last colon is the one that counts: C:\fx\a.vfx:2 gives index 2, while C:\fx\a.vfx is left
  // whole because its tail is not all digits.
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && colon + 1 < text.size() &&
      std::all_of(text.begin() + colon + 1, text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const std::string digits = text.substr(colon + 1);
    // std::stoi would throw on a number too long for an int, so more than six digits become
    // 1000000, which is left for Effect() to range-check.
    choice.effectIndex = digits.size() > 6 ? 1000000 : std::stoi(digits);
    choice.path = text.substr(0, colon);
    if (choice.effectIndex == 0) throw CliError("effects are numbered from 1: " + text);
  }
  const bool isPath = choice.path.find_first_of("/\\") != std::string::npos;
  // A NAME.vfx in the current folder is that file, as it always was.
  std::error_code ec;
  const bool localFile = EndsWithVfx(choice.path) && std::filesystem::is_regular_file(choice.path, ec);
  if (!isPath && !localFile) FindInPluginDir(choice.path, pluginDir, &choice);
  return choice;
}

std::string DefaultPluginDir() {
  std::filesystem::path dir = std::filesystem::path(vfxhost::ProgramDirectory()) / ".." / "plugins";
  return dir.lexically_normal().string();
}

std::string PluginDirOr(const std::string& dir) { return dir.empty() ? DefaultPluginDir() : dir; }

std::vector<std::string> ModuleFiles(const std::string& dir) {
  std::error_code ec;
  std::vector<std::string> files;
  // A failed open or step sets ec and ends the loop, so the one check after it covers both, and a
  // list cut short is never returned.
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".vfx") files.push_back(it->path().string());
  }
  if (ec) throw CliError("cannot read the plug-in folder " + dir + ": " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vfxcli
