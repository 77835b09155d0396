// ENTRYPOINT: the one export of every module. Answers the five commands from
// the module's descriptor, so no effect repeats protocol code.
#include <cstring>
#include <string>

#include "host_library.h"
#include "module.h"
#include "params.h"
#include "platform/platform.h"

namespace {

// Describe moves iconBits this many bytes past the start of the resource, so the host gets the
// data behind the header.
constexpr int32_t kBitmapHeaderSize = 40;

// An index outside the module's sub-effects describes and renders the first:
// nothing is ever read outside the module's tables.
const SubEffect& SubEffectAt(int32_t effectIndex) {
  const bool valid = effectIndex >= 1 && effectIndex <= kModule.effect->subEffectCount;
  return kModule.effect->subEffects[valid ? effectIndex - 1 : 0];
}

// Falls back like SubEffectAt but keeps the number 1-based for the kernel: with three sub-effects,
// 3 stays 3, while 0 and 4 become 1.
int32_t ValidIndex(int32_t effectIndex) {
  return effectIndex >= 1 && effectIndex <= kModule.effect->subEffectCount ? effectIndex : 1;
}

void About() {
  const std::string text = std::string(kModule.aboutLine) + "\n\n" + kNoticeLine;
  platform::ShowAboutBox(text.c_str(), kModule.aboutCaption);
}

void Describe(int32_t effectIndex, EffectInfo& info) {
  const SubEffect& effect = SubEffectAt(effectIndex);
  info.effectClass = kModule.effectClass;
  info.sourceCount = kModule.effect->sourceCount;
  info.name = effect.name;
  info.description = effect.description;
  info.reservedOne = 1;
  info.reservedZero = 0;
  info.renderMode = kModule.effect->renderMode;

  const uint8_t* bitmap = platform::FindBitmapResource(effect.icon);
  info.hasIcon = bitmap != nullptr ? 1 : 0;
  // The null test comes before the addition, because an offset added to null would give a bad
  // pointer that no longer compares equal to null.
  info.iconBits = bitmap != nullptr ? bitmap + kBitmapHeaderSize : nullptr;
  std::memset(info.reserved, 0, sizeof(info.reserved));
}

// Returns 1 when the dialog reports 0 or there is nothing to ask, and 0 when the callback is
// unavailable or the dialog reports anything else.
int32_t Settings(RenderRequest& request) {
  const ParamDefTable* params = kModule.effect->params;
  if (params == nullptr) return 1;  // no parameters: nothing to ask
  // Must outlive the dialog call: its destructor closes the library that the callback was looked
  // up through.
  HostLibrary host(request.hostDirectory);
  const auto dialog = host.Callback<SetParamsDialogFn>("SetParamsDialog");
  if (dialog == nullptr) return 0;
  const ParamDefTable& t = *params;
  // The dialog gets the address of paramBlock, not its value, so it can put a different block into
  // the request.
  const int32_t result = dialog(t.paramCount, t.minValues, t.maxValues, t.startValues, t.endValues,
                                t.paramNames, t.paramFlags, t.noticeString, t.dialogTitle, &request.paramBlock);
  return result == 0 ? 1 : 0;
}

// The values of the module's declared sampling; the block is unlocked again
// before the kernel runs.
FrameValues SampleValues(const RenderRequest& request) {
  FrameValues values;
  const ParamDefTable* table = kModule.effect->params;
  if (table == nullptr) return values;
  const ParamSampler params(request);
  if (kModule.sampling == Sampling::AtBothFieldTimes) {
    const SampleTimes times = FieldSampleTimes(request);
    values.first = SampleRows(params, *table, times.first, kModule.fallbacks);
    values.second = SampleRows(params, *table, times.second, kModule.fallbacks);
  } else {
    // Only `first` is filled here and `second` keeps its zeros, so an effect that reads `second`
    // has to declare AtBothFieldTimes.
    values.first = SampleRows(params, *table, FrameTime(request), kModule.fallbacks);
  }
  return values;
}

void Render(int32_t effectIndex, RenderRequest& request) {
  // Declared first so that the library stays open until the kernel has made its last progress or
  // abort call.
  HostLibrary host(request.hostDirectory);
  const auto progress = host.Callback<ProgressIndicateFn>("ProgressIndicate");
  const auto testAbort = host.Callback<TestAbortFn>("TestAbort");
  if (kModule.done == DoneTiming::BeforeSampling) request.flags |= RF_DONE;
  const RenderCall call{request, ValidIndex(effectIndex), testAbort, progress};
  // Custom modules read their own curves and call apply themselves, so their descriptor must set
  // `render`; for other modules it is not called.
  if (kModule.sampling == Sampling::Custom) {
    kModule.render(call);
  } else {
    kModule.effect->apply(SampleValues(request), FrameOf(call));
  }
  if (kModule.done == DoneTiming::AfterKernel) request.flags |= RF_DONE;
}

}  // namespace

// The command decides what `record` points to: an EffectInfo for CMD_DESCRIBE, a RenderRequest for
// init, settings and render. About and unknown commands leave it untouched, and unknown ones
// return 0.
extern "C" __attribute__((visibility("default"))) int32_t VFX_CDECL ENTRYPOINT(int32_t effectIndex,
                                                                                int32_t command, void* record) {
  switch (command) {
    case CMD_ABOUT:
      About();
      return 0;
    case CMD_INIT:
      static_cast<RenderRequest*>(record)->paramBlock = nullptr;
      return kModule.effect->subEffectCount;
    case CMD_DESCRIBE:
      Describe(effectIndex, *static_cast<EffectInfo*>(record));
      return 0;
    case CMD_SETTINGS:
      return Settings(*static_cast<RenderRequest*>(record));
    case CMD_RENDER:
      Render(effectIndex, *static_cast<RenderRequest*>(record));
      return 0;
    default:
      return 0;
  }
}
