#include "host/cli/render_runner.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "host/cli/cli_error.h"
#include "host/cli/plain_text.h"
#include "host/cli/progress.h"
#include "host/cli/sinks.h"
#include "host/cli/sources.h"
#include "host/cli/worker_pool.h"

namespace vfxcli {

namespace {

// The frame over an opaque colour: what alpha would have shown.
void Flatten(Pixel* frame, size_t count, Pixel background) {
  auto over = [](int32_t c, int32_t b, int32_t a) { return static_cast<uint32_t>((c * a + b * (255 - a) + 127) / 255); };
  for (size_t i = 0; i < count; ++i) {
    const Pixel p = frame[i];
    const int32_t a = static_cast<int32_t>(AlphaOf(p));
    frame[i] = MakePixel(255, over(RedOf(p), RedOf(background), a), over(GreenOf(p), GreenOf(background), a),
                         over(BlueOf(p), BlueOf(background), a));
  }
}

// Each frame's inputs in turn: the first input's frame and the second's, a
// still decoded once to stand for every frame.
class FrameInputs {
 public:
  FrameInputs(const RenderPlan& plan, std::vector<std::unique_ptr<FrameSource>> sources, size_t pixels)
      : plan_(plan), sources_(std::move(sources)) {
    a_.resize(pixels);
    b_.resize(sources_.size() == 2 ? pixels : 0);
  }
  const FrameSource& first() const { return *sources_[0]; }
  Pixel* a() { return a_.data(); }
  Pixel* b() { return sources_.size() == 2 ? b_.data() : nullptr; }
  // Frame k of the `count` this process takes into a() and b(), or into `a`
  // and `b`; false where the inputs end as raw frames may, before the span
  // does. Throws CliError.
  bool Read(int32_t k, int32_t count) { return Read(k, count, a(), b()); }
  bool Read(int32_t k, int32_t count, Pixel* a, Pixel* b) {
    if (!sources_[0]->Next(a)) {
      CheckInterrupt();  // Ctrl-C in a pipeline ends the writer of our input too
      if (plan_.openEnded) return false;
      if (plan_.inputs[0].pipe()) {  // a stream may end before its span does
        PrintNotice("standard input ended after " + std::to_string(k) + " of " + std::to_string(plan_.frames) +
                    " frames");
        return false;
      }
      throw CliError(first().name + " ended after " + std::to_string(k) + " of " + std::to_string(plan_.frames) +
                     " frames");
    }
    if (sources_.size() < 2) return true;
    FrameSource& second = *sources_[1];
    if (second.still && count == 1) {
      second.Next(b);  // one frame: the still is decoded where the effect reads it
    } else if (second.still) {
      if (still_.empty()) {
        still_.resize(a_.size());
        second.Next(still_.data());
      }
      std::copy(still_.begin(), still_.end(), b);
    } else if (!second.Next(b)) {
      throw CliError(second.name + " ended after " + std::to_string(k) + " frames");
    }
    return true;
  }

 private:
  const RenderPlan& plan_;
  std::vector<std::unique_ptr<FrameSource>> sources_;
  FrameBuffer a_, b_, still_;
};

CliError OutOfMemory(int32_t width, int32_t height, size_t pixels) {
  return CliError("not enough memory for the frames of " + std::to_string(width) + "x" + std::to_string(height) +
                  " (" + std::to_string(pixels * sizeof(Pixel) >> 20) + " MB each)");
}

// A worker of -j whose frames lie in memory shared with the run that feeds
// it: each is rendered where it lies, as a one-process run renders it.
int RenderFedFrames(const RenderPlan& plan, const LoadedModule& module, int32_t effectIndex, FedFrames& fed,
                    ActiveProgress& progress) {
  const int32_t width = plan.inputs[0].width, height = plan.inputs[0].height;
  const size_t pixels = PixelCount(height, width);
  const ParamBlock block = module.MakeParamBlock(effectIndex, plan.settings);
  const int32_t mine = plan.OwnFrames();
  std::vector<Pixel*> inputs;
  Pixel* target = nullptr;
  for (int32_t k = 0; k < mine; ++k) {
    if (!fed.Next(&inputs, &target)) {
      CheckInterrupt();
      throw CliError(plan.inputs[0].shownName() + " ended after " + std::to_string(k) + " of " +
                     std::to_string(mine) + " frames");
    }
    // What a renderMode-0 effect leaves alone shows the first source.
    std::copy(inputs[0], inputs[0] + pixels, target);
    progress.bar().StartFrame(k, mine);
    FrameRequest request{inputs[0], inputs.size() > 1 ? inputs[1] : nullptr, target, width, height,
                         plan.FrameIndex(k), plan.spanCount, plan.Flags()};
    const Pixel* result = module.Render(effectIndex, block, request);
    CheckInterrupt();
    if (result != target) std::copy(result, result + pixels, target);
    fed.Rendered();
  }
  progress.bar().Done(mine);
  return 0;
}

}  // namespace

int RunRender(const RenderPlan& plan, const LoadedModule& module, int32_t effectIndex, ActiveProgress& progress,
              std::unique_ptr<EarlyDecoder> early) {
  for (const std::string& notice : plan.notices) PrintNotice(notice);
  if (plan.fed)
    if (const auto fed = FedFrames::Open(plan.workerIndex, plan.workerCount, plan.inputs.size(),
                                         PixelCount(plan.inputs[0].height, plan.inputs[0].width)))
      return RenderFedFrames(plan, module, effectIndex, *fed, progress);
  std::vector<std::unique_ptr<FrameSource>> sources;
  for (const InputDescription& input : plan.inputs)
    sources.push_back(plan.fed ? OpenFedSource(input) : OpenSource(input, plan.selection, std::move(early)));
  const int32_t width = sources[0]->width, height = sources[0]->height;
  const size_t pixels = PixelCount(height, width);
  const int32_t frames = plan.frames;
  CheckInterrupt();

  const auto sink = OpenSink(plan.output, plan.sink);
  std::unique_ptr<FrameInputs> inputs;
  FrameBuffer target;
  try {
    inputs = std::make_unique<FrameInputs>(plan, std::move(sources), pixels);
    target.resize(pixels);
  } catch (const std::bad_alloc&) {  // a 32-bit process cannot hold two frames of 16384 x 16384
    throw OutOfMemory(width, height, pixels);
  }
  auto write = [&](Pixel* result) {
    if (plan.flatten) Flatten(result, pixels, plan.background);
    sink->Write(result);
  };

  // Frames sent down a pipe cannot be taken back: an interrupt says how many went.
  int32_t written = 0;
  try {
    if (plan.jobs > 1) {
      // Decoded here, rendered by the workers, written here in order.
      WorkerPool pool(plan.workerArguments, plan.jobs, plan.inputs.size(), pixels, static_cast<size_t>(frames),
                      [&](size_t k, const std::vector<Pixel*>& into) {
                        return inputs->Read(static_cast<int32_t>(k), frames, into[0],
                                            into.size() > 1 ? into[1] : nullptr);
                      });
      for (int32_t k = 0; k < frames; ++k) {
        progress.bar().StartFrame(k, frames);
        Pixel* rendered = pool.Read(static_cast<size_t>(k));
        CheckInterrupt();
        write(rendered);
        ++written;
      }
      sink->Finish();
      progress.bar().Done(frames);
      return 0;
    }

    const ParamBlock block = module.MakeParamBlock(effectIndex, plan.settings);
    const int32_t mine = plan.OwnFrames();
    for (int32_t k = 0; k < mine; ++k) {
      if (!inputs->Read(k, mine)) break;
      // What a renderMode-0 effect leaves alone shows the first source.
      std::copy(inputs->a(), inputs->a() + pixels, target.data());
      progress.bar().StartFrame(k, plan.openEnded ? 0 : mine);
      FrameRequest request{inputs->a(),       inputs->b(),    target.data(), width, height,
                           plan.FrameIndex(k), plan.spanCount, plan.Flags()};
      const Pixel* result = module.Render(effectIndex, block, request);
      CheckInterrupt();  // an aborted frame is half rendered: it goes nowhere
      write(const_cast<Pixel*>(result));
      ++written;
    }
    sink->Finish();
    progress.bar().Done(written);
  } catch (const Interrupted&) {
    if (plan.output.pipe() && written > 0)
      throw Interrupted("interrupted after " + Plural(static_cast<size_t>(written), "frame", "frames") +
                        " written to standard output");
    throw;
  }
  return 0;
}

}  // namespace vfxcli
