// A module for the host tests, built into a folder of its own. Two sources,
// two sub-effects, renderMode 0: target gets sourceA XOR sourceB, and its
// first Pixels report what the host handed over, so a test reads back
// frameIndex, frameCount, flags, the sub-effect and the sampled parameters.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Probe One", "Reports the request it was given.", "_1PICON1"},
    {"Probe Two", "Reports the request it was given, as the second sub-effect.", "_1PICON1"},
};

#if defined(VFX_PROBE_SHARED_NAMES)
// clinames.vfx: names a table may hold that no module of ours does, two rows
// of one name and a name that is a number; the fourth row's value is reported too.
constexpr ParamDef kParams[] = {
    {"Level", -1000, 1000, 0, 0, 0},
    {"Level ", 0, 10, 2, 2, PF_FLOAT},
    {"Row Delay", 0, 1000, 0, 0, 0},
    {"1", 0, 100, 0, 0, 0},
};
constexpr const char* kUnits[] = {"", "", "ms", ""};
constexpr ParamTable<4> kTable(kParams, kNoticeLine, "Probe");
#else
constexpr ParamDef kParams[] = {
    {"Level", -1000, 1000, 0, 0, 0},
    {"Amount ", 0, 100, 25, 75, PF_FLOAT, "%"},
    {"Row Delay", 0, 1000, 0, 0, 0, "ms"},  // milliseconds per row, for interrupt tests
};
constexpr ParamTable<3> kTable(kParams, kNoticeLine, "Probe");
#endif
constexpr ParamDefTable kTableDef = kTable.Def();

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  int32_t level, delay, fourth = 0;
  float amount;
  {
    const ParamSampler params(r);
    level = params.Int(1, FrameTime(r), 0);
    amount = params.Float(2, FrameTime(r), 0.0f);
    delay = params.Int(3, FrameTime(r), 0);
#if defined(VFX_PROBE_SHARED_NAMES)
    fourth = params.Int(4, FrameTime(r), 0);
#endif
  }
  for (int32_t y = 0; y < r.height; ++y) {
    ReportProgress(call.progress, y, r.height);
    if (AbortRequested(call.testAbort)) return;
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    for (int32_t x = 0; x < r.width; ++x) {
      const size_t i = static_cast<size_t>(y) * r.width + x;
      r.target[i] = r.sourceA[i] ^ r.sourceB[i];
    }
  }
  ReportProgress(call.progress, r.height, r.height);
  uint32_t amountBits;
  std::memcpy(&amountBits, &amount, 4);
  const uint32_t report[] = {static_cast<uint32_t>(r.frameIndex), static_cast<uint32_t>(r.frameCount), r.flags,
                             static_cast<uint32_t>(call.effectIndex), static_cast<uint32_t>(level), amountBits,
                             static_cast<uint32_t>(fourth)};
#if defined(VFX_PROBE_SHARED_NAMES)
  const size_t reported = std::size(report);
#else
  const size_t reported = std::size(report) - 1;
#endif
  const size_t count = std::min(reported, PixelCount(r.height, r.width));
  std::copy(report, report + count, r.target);
}

}  // namespace

// The probe reports request fields no kernel call carries, so its render does
// the work itself and there is no values-to-kernel call.
namespace effects::cliprobe {
const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 2,
    .sourceCount = 2,
    .renderMode = 0,
    .params = &kTableDef,
    .rows = kParams,
    .words = nullptr,
    .apply = nullptr,
};
}  // namespace effects::cliprobe

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 2,
    .aboutLine = "Host probe.",
    .aboutCaption = "Probe",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::Custom,
    .render = Render,
};
