#include "host/cli/render_runner.h"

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

}  // namespace

int RunRender(const RenderPlan& plan, const LoadedModule& module, int32_t effectIndex, ActiveProgress& progress) {
  for (const std::string& notice : plan.notices) PrintNotice(notice);
  std::vector<std::unique_ptr<FrameSource>> sources;
  for (const InputDescription& input : plan.inputs) sources.push_back(OpenSource(input, plan.selection));
  const FrameSource& first = *sources[0];
  const bool twoSources = sources.size() == 2;
  const int32_t frames = plan.frames;
  CheckInterrupt();

  const auto sink = OpenSink(plan.output, plan.sink);
  const size_t pixels = PixelCount(first.height, first.width);
  FrameBuffer a, b, still, target;
  try {
    a.resize(pixels);
    b.resize(twoSources ? pixels : 0);
    target.resize(pixels);
  } catch (const std::bad_alloc&) {  // a 32-bit process cannot hold two frames of 16384 x 16384
    throw CliError("not enough memory for the frames of " + std::to_string(first.width) + "x" +
                   std::to_string(first.height) + " (" + std::to_string(pixels * sizeof(Pixel) >> 20) + " MB each)");
  }
  auto write = [&](Pixel* result) {
    if (plan.flatten) Flatten(result, pixels, plan.background);
    sink->Write(result);
  };

  // Frames sent down a pipe cannot be taken back: an interrupt says how many went.
  int32_t written = 0;
  try {
    if (plan.jobs > 1) {
      WorkerPool pool(plan.workerArguments, plan.jobs, pixels);
      for (int32_t k = 0; k < frames; ++k) {
        progress.bar().StartFrame(k, frames);
        pool.Read(static_cast<size_t>(k), a.data());
        CheckInterrupt();
        write(a.data());
        ++written;
      }
      sink->Finish();
      progress.bar().Done(frames);
      return 0;
    }

    const ParamBlock block = module.MakeParamBlock(effectIndex, plan.settings);
    const int32_t mine = plan.OwnFrames();
    for (int32_t k = 0; k < mine; ++k) {
      if (!sources[0]->Next(a.data())) {
        CheckInterrupt();  // Ctrl-C in a pipeline ends the writer of our input too
        if (plan.openEnded) break;
        if (plan.inputs[0].pipe()) {  // a stream may end before its span does
          PrintNotice("standard input ended after " + std::to_string(k) + " of " + std::to_string(frames) + " frames");
          break;
        }
        throw CliError(first.name + " ended after " + std::to_string(k) + " of " + std::to_string(frames) + " frames");
      }
      if (twoSources) {
        FrameSource& second = *sources[1];
        if (second.still && mine == 1) {
          second.Next(b.data());  // one frame: the still is decoded where the effect reads it
        } else if (second.still) {
          if (still.empty()) {
            still.resize(pixels);
            second.Next(still.data());
          }
          b = still;
        } else if (!second.Next(b.data())) {
          throw CliError(second.name + " ended after " + std::to_string(k) + " frames");
        }
      }
      target = a;  // what a renderMode-0 effect leaves alone shows the first source
      progress.bar().StartFrame(k, plan.openEnded ? 0 : mine);
      FrameRequest request{a.data(),    twoSources ? b.data() : nullptr, target.data(), first.width, first.height,
                           plan.FrameIndex(k), plan.spanCount,           plan.Flags()};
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
