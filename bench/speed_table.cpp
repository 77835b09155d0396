// Every kernel next to its peers on the same 1920x1080 frames, in one run:
// each row times memcpy of the frame, the SSE2 read-modify-write floor, the
// kernel on every path the processor has, and the row's peer, interleaved
// round by round, and prints the medians
// with the ratio its goal is stated in. Built in both builds; the peers of
// the native build are OpenCV operations on one thread (the win32 build has
// none, and compares itself with the native figures saved by a native run).
//
//   vfx_speed [--filter TEXT] [--save FILE] [--native FILE]
//     --filter  only rows whose kernel or peer contains TEXT
//     --save    writes each row's kernel and peer figures (the native run)
//     --native  reads them back: this build's time over native's, also with
//               each divided by its own run's memcpy and by its own run's
//               floor (the two runs are minutes apart on a shared machine;
//               memcpy is the C library's, which differs between the builds,
//               the floor is the same SSE2 loop in both), and where this build
//               has no peer, the goal against the native peer
//
// Each row runs its effect as every protocol does, through the effect's
// values-to-kernel call with settings by name over the start values; an
// effect of the build that no row names gets a row at its start values.
//
// A second table times kernels right after another (huebalance, tonecontrast)
// on each of their paths, against the same kernel alone in the same rounds:
// vector code that left the registers' upper halves dirty made the legacy
// SSE code after it several times slower.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "effect_table.h"
#include "haloedge_kernel.h"
#include "kernel_harness.h"
#include "kernel_paths.h"
#include "quicksoft_kernel.h"

#if VFX_X86_PATHS
#include <emmintrin.h>
#endif

#if VFX_SPEED_PEERS
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// `a` with an opaque disc (radius a third of the height) on transparency: a
// picture whose alpha has edges only along one rim.
std::vector<Pixel> OpaqueDisc(std::vector<Pixel> frame) {
  // At 1920 x 1080 the radius is 360 around (960, 540), so the disc spans rows 180 to 900 and
  // clears the frame's borders.
  const int64_t r = kHeight / 3, cx = kWidth / 2, cy = kHeight / 2;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      Pixel& p = frame[static_cast<size_t>(y) * kWidth + x];
      // Only the alpha byte is replaced; the random colours stay, also where the pixel becomes
      // transparent.
      p = (p & 0x00ffffffu) | ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? 0xff000000u : 0u);
    }
  return frame;
}

// The frames every row works on. `frame` is restored from `a` and
// `discFrame` from `disc` before every timed call, so in-place kernels always
// see the same input.
struct Frames {
  std::vector<Pixel> a = vfxtest::RandomFrame(kWidth, kHeight, 1);
  std::vector<Pixel> b = vfxtest::RandomFrame(kWidth, kHeight, 2);
  std::vector<Pixel> disc = OpaqueDisc(a);
  std::vector<Pixel> frame = a;
  std::vector<Pixel> discFrame = disc;
  std::vector<Pixel> out = std::vector<Pixel>(a.size());
  // What a kernel run before the timed one works on, never restored: restoring
  // copies 8 MB through the C library, whose vector code clears the state the
  // timed kernel is to meet.
  std::vector<Pixel> before = a;
  Pixel* f() { return frame.data(); }
};

using Run = std::function<void(Frames&)>;

// What an effect's call reads as its first source: the frame restored before
// every call (for kernels that write it), or the untouched inputs.
enum class Input { kFrame, kA, kDiscFrame, kBefore };

// The effect of `module` (sub-effect 1) with `settings` by name over its start
// values, as `--set` gives them: sourceA the chosen input, sourceB `b`, the
// target `out`, no callbacks.
Run Effect(const char* module, std::initializer_list<NamedValue> settings, Input input = Input::kFrame) {
  const EffectDescriptor* effect = FindEffect(module);
  if (effect == nullptr) throw std::invalid_argument(std::string("no effect ") + module);
  FrameValues values;
  values.first = values.second = ValuesByName(*effect, settings);
  return [effect, values, input](Frames& f) {
    Pixel* source = input == Input::kFrame       ? f.frame.data()
                    : input == Input::kA         ? f.a.data()
                    : input == Input::kDiscFrame ? f.discFrame.data()
                                                 : f.before.data();
    const KernelFrame frame{source, f.b.data(), f.out.data(), kHeight, kWidth, 1, false, nullptr, nullptr};
    effect->apply(values, frame);
  };
}

// What a row's goal is measured against.
enum class Base { kMemcpy, kPeer, kNone };

// Rows() fills this by position, so a new or moved field means changing each add call there. With
// Base::kNone the limit is not looked at.
struct Row {
  const char* kernel;
  std::string setting;
  Run run;
  bool paths;  // the kernel has vector paths: time each one
  std::string peer;
  Run peerRun;  // empty: no peer in this build
  Base base;
  double limit;  // the goal: at most `limit` times the base
};

// Read-modify-write floor: every byte of the frame loaded, changed, stored.
void ReadModifyWrite(Pixel* pixels, size_t count) {
#if VFX_X86_PATHS
  // Adds 1 to each byte on its own, wrapping from 255 to 0. A full frame has 2073600 pixels, a
  // multiple of four, so the single-pixel loop below has nothing left to do for it.
  const __m128i one = _mm_set1_epi8(1);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(pixels + i);
    _mm_storeu_si128(p, _mm_add_epi8(_mm_loadu_si128(p), one));
  }
  for (; i < count; ++i) pixels[i] += 0x01010101u;
#else
  for (size_t i = 0; i < count; ++i) pixels[i] += 0x01010101u;
#endif
}

// A percentage of the frame diagonal, cut to whole pixels. The diagonal is about 2202.9, so 2
// percent gives 44.06, hence 44, and 10 percent gives 220.
int32_t DiagonalRadius(float percent) {
  return static_cast<int32_t>(std::sqrt(double{kWidth} * kWidth + double{kHeight} * kHeight) * percent * 0.01);
}

#if VFX_SPEED_PEERS
// The Mat is only a header over the vector's memory: nothing is copied, writes through it land in
// the vector, and the vector must outlive it without being resized.
cv::Mat Image(std::vector<Pixel>& pixels) { return cv::Mat(kHeight, kWidth, CV_8UC4, pixels.data()); }

// A square of 2 * radius + 1 with ones inside the circle, divided by their sum so that the weights
// add up to 1 and filtering keeps the overall brightness.
cv::Mat Disc(int32_t radius) {
  cv::Mat disc = cv::Mat::zeros(2 * radius + 1, 2 * radius + 1, CV_32F);
  cv::circle(disc, {radius, radius}, radius, cv::Scalar(1), cv::FILLED);
  return disc / cv::sum(disc)[0];
}
#endif

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const auto add = [&rows](Row row) { rows.push_back(std::move(row)); };
  const Run none;

  add({"floor: SSE2 read-modify-write", "", [](Frames& f) { ReadModifyWrite(f.f(), f.frame.size()); }, false, "",
       none, Base::kNone, 0});

  // Per-pixel kernels.
#if VFX_SPEED_PEERS
  const Run cvAddScalar = [](Frames& f) {
    cv::Mat m = Image(f.frame);
    cv::add(m, cv::Scalar(76, 76, 76, 0), m);
  };
  const Run cvAdd = [](Frames& f) {
    cv::Mat m = Image(f.frame);
    cv::add(m, Image(f.b), m);
  };
  const Run cvAddWeighted = [](Frames& f) {
    cv::Mat m = Image(f.frame);
    cv::addWeighted(m, 1.0, Image(f.b), 0.5, 0.0, m);
  };
#else
  const Run cvAddScalar, cvAdd, cvAddWeighted;
#endif
  add({"lighten", "Brightness 30", Effect("lighten", {{"Brightness", 30}}),
       true, "OpenCV add scalar", cvAddScalar, Base::kMemcpy, 2.0});
  add({"add", "Strength 50",
       Effect("add", {{"Strength", 50}}), true,
       "OpenCV add(a, b)", cvAdd, Base::kMemcpy, 2.0});
  add({"add", "Strength 50",
       Effect("add", {{"Strength", 50}}), true,
       "OpenCV addWeighted", cvAddWeighted, Base::kMemcpy, 2.0});
  add({"grayscale", "", Effect("grayscale", {}), true, "",
       none, Base::kMemcpy, 2.0});
  add({"crop", "default edges",
       Effect("crop", {}),
       false, "", none, Base::kMemcpy, 2.0});
  add({"border", "default 5 % bands",
       Effect("border", {}), true, "",
       none, Base::kMemcpy, 2.0});
  add({"softmask", "default edges, Blend 50",
       Effect("softmask", {{"Blend", 50}}),
       true, "", none, Base::kMemcpy, 2.0});
  add({"huebalance", "35 / -60 / 80",
       Effect("huebalance", {{"Red - Cyan", 35}, {"Green - Magenta", -60}, {"Blue - Yellow", 80}}), true, "", none,
       Base::kMemcpy, 2.5});
  add({"tonecontrast", "default",
       Effect("tonecontrast", {}), true, "",
       none, Base::kMemcpy, 2.5});
  add({"tonecontrast", "Contrast 35, Brightness 20",
       Effect("tonecontrast", {{"Contrast", 35}, {"Brightness", 20}}), true, "",
       none, Base::kMemcpy, 2.5});
  add({"rgbkeyer", "default",
       Effect("rgbkeyer", {}), true, "",
       none, Base::kMemcpy, 12.0});

  // Neighbourhood kernels.
#if VFX_SPEED_PEERS
  const Run cvFilter3 = [](Frames& f) {
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 1, 0, -1, 1, 0, -1, 1, 0, -1);
    cv::Mat out = Image(f.out);
    cv::filter2D(Image(f.a), out, -1, k);
  };
  const Run cvRemap = [](Frames& f) {
    static cv::Mat mapX, mapY;
    if (mapX.empty()) {
      mapX.create(kHeight, kWidth, CV_32F);
      mapY.create(kHeight, kWidth, CV_32F);
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
          const Pixel p = f.a[static_cast<size_t>(y) * kWidth + x];
          mapX.at<float>(y, x) = static_cast<float>(std::clamp<int32_t>(x + 57 - (RedOf(p) * 115 >> 8), 0, kWidth - 1));
          mapY.at<float>(y, x) = static_cast<float>(std::clamp<int32_t>(y + 32 - (GreenOf(p) * 64 >> 8), 0, kHeight - 1));
        }
    }
    cv::Mat out = Image(f.out);
    cv::remap(Image(f.b), out, mapX, mapY, cv::INTER_NEAREST);
  };
#else
  const Run cvFilter3, cvRemap;
#endif
  add({"emboss", "default",
       Effect("emboss", {}, Input::kA),
       true, "OpenCV filter2D 3x3", cvFilter3, Base::kPeer, 1.0});
  add({"displace", "default",
       Effect("displace", {}, Input::kA),
       true, "OpenCV remap nearest", cvRemap, Base::kPeer, 1.0});

  // Blurs.
  for (float factor : {1.0f, 2.0f, 10.0f, 50.0f}) {
    const BoxWindow window = BoxWindowFor(factor, kHeight, kWidth);
    const int32_t size = static_cast<int32_t>(2 * window.reach + 1);
    Run peer;
#if VFX_SPEED_PEERS
    peer = [size](Frames& f) {
      cv::Mat out = Image(f.out);
      cv::blur(Image(f.a), out, {size, size});
    };
#endif
    char setting[64];
    std::snprintf(setting, sizeof setting, "Blur Factor %g", factor);
    char peerName[64];
    std::snprintf(peerName, sizeof peerName, "OpenCV blur %dx%d", size, size);
    add({"quicksoft", setting,
         Effect("quicksoft", {{"Blur Factor", factor}}),
         true, peerName, peer, Base::kPeer, 1.0});
  }
  for (float width : {1.0f, 2.0f, 10.0f}) {
    const int32_t radius = DiagonalRadius(width);
    Run peer;
#if VFX_SPEED_PEERS
    peer = [radius](Frames& f) {
      cv::Mat out = Image(f.out);
      cv::GaussianBlur(Image(f.a), out, {0, 0}, radius / 2.0);
    };
#endif
    char setting[64], peerName[64];
    std::snprintf(setting, sizeof setting, "Blur Width %g", width);
    std::snprintf(peerName, sizeof peerName, "OpenCV GaussianBlur sigma %g", radius / 2.0);
    add({"bellsoft", setting,
         Effect("bellsoft", {{"Blur Width", width}, {"Blur Height", 2}}, Input::kA),
         false, peerName, peer, width == 2.0f ? Base::kPeer : Base::kNone, 1.0});
  }
  // Many discs wide enough for the transform: the passes share the source's
  // forward transforms.
  add({"bellsoft", "Blur Width 10, Blur Height 10",
       Effect("bellsoft", {{"Blur Width", 10}, {"Blur Height", 10}}, Input::kA), false,
       "", none, Base::kNone, 0});
  for (float factor : {1.0f, 2.0f, 10.0f, 50.0f}) {
    const int32_t radius = DiagonalRadius(factor);
    Run peer;
    std::string peerName;
    if (factor <= 10.0f) {
      char name[64];
      std::snprintf(name, sizeof name, "OpenCV filter2D disc R %d (float)", radius);
      peerName = name;
#if VFX_SPEED_PEERS
      peer = [radius](Frames& f) {
        static cv::Mat source, result;
        static cv::Mat disc;
        if (source.empty()) Image(f.a).convertTo(source, CV_32FC4);
        if (disc.rows != 2 * radius + 1) disc = Disc(radius);
        cv::filter2D(source, result, -1, disc);
      };
#endif
    }
    char setting[64];
    std::snprintf(setting, sizeof setting, "Blur Factor %g", factor);
    add({"discsoft", setting,
         Effect("discsoft", {{"Blur Factor", factor}}, Input::kA),
         false, peerName, peer, factor == 2.0f ? Base::kPeer : Base::kNone, 1.0});
  }
  for (bool disc : {false, true}) {
    for (float thickness : {10.0f, 20.0f}) {
      const int32_t size = GlowWindowSize(thickness, kHeight, kWidth);
      Run peer;
#if VFX_SPEED_PEERS
      peer = [size, disc](Frames& f) {
        static cv::Mat edges[2], result;
        if (edges[disc].empty()) cv::extractChannel(Image(disc ? f.disc : f.a), edges[disc], 3);
        cv::filter2D(edges[disc], result, CV_32F, cv::Mat::ones(size, size, CV_32F));
      };
#endif
      char setting[64], peerName[64];
      std::snprintf(setting, sizeof setting, "Thickness %g, %s", thickness, disc ? "opaque disc" : "alpha noise");
      std::snprintf(peerName, sizeof peerName, "OpenCV filter2D %dx%d", size, size);
      add({"haloedge", setting,
           Effect("haloedge", {{"Thickness", thickness}}, disc ? Input::kDiscFrame : Input::kFrame),
           true, peerName, peer, Base::kPeer, 1.0});
    }
  }

  // Every other effect of the build at its start values.
  for (const EffectEntry& entry : EveryEffect()) {
    const bool named =
        std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return std::string(row.kernel) == entry.module; });
    if (!named) add({entry.module, "start values", Effect(entry.module, {}), false, "", none, Base::kNone, 0});
  }
  return rows;
}

// Sorts its own copy, so the caller's order is kept. The input must not be empty. An even count
// yields the upper of the two middle values: of 1, 2, 3, 4 it returns 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds of one call, after restoring the frame.
double TimeOnce(Frames& f, const Run& run) {
  // Both copies are refreshed before the clock starts, whichever one the run uses, so each timed
  // call begins after the same memory traffic.
  std::copy(f.a.begin(), f.a.end(), f.frame.begin());
  std::copy(f.disc.begin(), f.disc.end(), f.discFrame.begin());
  const auto start = std::chrono::steady_clock::now();
  run(f);
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

// A kernel timed right after another, which runs on its own frame at the
// widest path this process takes.
struct Sequel {
  const char* kernel;
  std::string setting;
  Run run;
  const char* before;
  Run beforeRun;
};

std::vector<Sequel> Sequels() {
  std::vector<Sequel> sequels;
  const std::pair<const char*, Run> firsts[] = {
      {"huebalance", Effect("huebalance", {{"Red - Cyan", 35}, {"Green - Magenta", -60}, {"Blue - Yellow", 80}},
                            Input::kBefore)},
      {"tonecontrast", Effect("tonecontrast", {{"Contrast", 35}, {"Brightness", 20}}, Input::kBefore)}};
  for (const auto& [before, beforeRun] : firsts) {
    sequels.push_back({"rgbkeyer", "default", Effect("rgbkeyer", {}), before, beforeRun});
    sequels.push_back({"add", "Strength 50", Effect("add", {{"Strength", 50}}), before, beforeRun});
  }
  return sequels;
}

// A peer of 0 means that none was timed. The map is ordered by path value, and main takes its last
// entry as the widest path.
struct Figures {
  double memcpy = 0, floor = 0, peer = 0;
  std::map<KernelPath, double> path;  // the paths timed
};

// Interleaved rounds: at least 3, more while the row has used under 0.6 s,
// at most 31.
Figures Measure(Frames& f, const Row& row) {
  std::vector<KernelPath> paths;
  if (row.paths) {
    for (KernelPath p : kKernelPaths)
      if (ProcessorHas(p)) paths.push_back(p);
  } else {
    // A kernel without vector paths of its own is timed once per round, under whatever path is
    // active.
    paths.push_back(ActiveKernelPath());
  }
  const Run copy = [](Frames& fr) { std::memcpy(fr.out.data(), fr.a.data(), fr.a.size() * sizeof(Pixel)); };
  const Run floorRun = [](Frames& fr) { ReadModifyWrite(fr.f(), fr.frame.size()); };
  std::vector<double> memcpyTimes, floorTimes, peerTimes;
  std::map<KernelPath, std::vector<double>> pathTimes;
  double used = 0;
  // The budget is in milliseconds and is tested between rounds. A row costing 100 ms a round stops
  // after six; one costing 250 ms still gets its three.
  for (int round = 0; round < 31 && (round < 3 || used < 600); ++round) {
    memcpyTimes.push_back(TimeOnce(f, copy));
    floorTimes.push_back(TimeOnce(f, floorRun));
    for (KernelPath p : paths) {
      // Lives for one pass of this loop only, so the forced path does not extend to the peer or to
      // the next round's memcpy and floor.
      ScopedKernelPath forced(p);
      pathTimes[p].push_back(TimeOnce(f, row.run));
      used += pathTimes[p].back();
    }
    if (row.peerRun) {
      peerTimes.push_back(TimeOnce(f, row.peerRun));
      used += peerTimes.back();
    }
    used += memcpyTimes.back() + floorTimes.back();
  }
  Figures figures;
  figures.memcpy = Median(memcpyTimes);
  figures.floor = Median(floorTimes);
  // Median cannot take an empty vector, so a row without a peer keeps the 0.
  if (!peerTimes.empty()) figures.peer = Median(peerTimes);
  for (auto& [p, times] : pathTimes) figures.path[p] = Median(times);
  return figures;
}

// Milliseconds of one call of `run` right after one of `before`, the frames
// restored before both.
double TimeAfter(Frames& f, const Run& before, KernelPath path, const Run& run) {
  std::copy(f.a.begin(), f.a.end(), f.frame.begin());
  std::copy(f.disc.begin(), f.disc.end(), f.discFrame.begin());
  before(f);
  ScopedKernelPath forced(path);
  const auto start = std::chrono::steady_clock::now();
  run(f);
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

// Each path of the kernel alone and right after `before`, in interleaved
// rounds as Measure's: medians of {alone, after} per path.
std::map<KernelPath, std::pair<double, double>> MeasureSequel(Frames& f, const Sequel& sequel) {
  std::map<KernelPath, std::pair<std::vector<double>, std::vector<double>>> times;
  double used = 0;
  for (int round = 0; round < 31 && (round < 3 || used < 600); ++round) {
    for (KernelPath p : kKernelPaths) {
      if (!ProcessorHas(p)) continue;
      auto& [alone, after] = times[p];
      {
        ScopedKernelPath forced(p);
        alone.push_back(TimeOnce(f, sequel.run));
      }
      after.push_back(TimeAfter(f, sequel.beforeRun, p, sequel.run));
      used += alone.back() + after.back();
    }
  }
  std::map<KernelPath, std::pair<double, double>> medians;
  for (auto& [p, pair] : times) medians[p] = {Median(pair.first), Median(pair.second)};
  return medians;
}

// Identifies a row across the two runs, so it must come out the same in both builds. It must not
// contain a tab, which ends the key in the saved file.
std::string Key(const Row& row) { return std::string(row.kernel) + "|" + row.setting + "|" + row.peer; }

// Zero stands for a figure that was not measured and prints as a dash. Below 10 ms two decimals
// are shown, from there on one: 3.14159 gives 3.14 and 12.34 gives 12.3.
std::string Cell(double ms) {
  if (ms <= 0) return "—";
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.2f" : "%.1f", ms);
  return text;
}

// Written as a negated comparison so that NaN, for which value > 0 is false, also becomes a dash.
std::string Ratio(double value) {
  if (!(value > 0)) return "—";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string filter, savePath, nativePath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--filter") filter = argv[i + 1];
    if (option == "--save") savePath = argv[i + 1];
    if (option == "--native") nativePath = argv[i + 1];
  }
#if VFX_SPEED_PEERS
  cv::setNumThreads(1);
  const char* build = "native (x86-64)";
#else
  const char* build = sizeof(void*) == 4 ? "win32 (i686)" : "this build";
#endif
  struct Saved {
    double kernel, peer, memcpy, floor;
  };
  std::map<std::string, Saved> native;
  if (!nativePath.empty()) {
    std::ifstream in(nativePath);
    std::string key;
    Saved saved;
    while (std::getline(in, key, '\t') && in >> saved.kernel >> saved.peer >> saved.memcpy >> saved.floor) {
      native[key] = saved;
      in.ignore(1);
    }
  }
  std::ofstream save;
  if (!savePath.empty()) save.open(savePath);

  std::printf("\n%s, %dx%d, ms per frame (medians of interleaved rounds); widest path here: %s\n\n", build, kWidth,
              kHeight, KernelPathName(ActiveKernelPath()));
  std::printf("| kernel | setting | plain | sse2 | avx2 | memcpy | ×memcpy | peer | peer ms | ×peer | goal | holds |%s\n",
              native.empty() ? "" : " ×native | ×native per memcpy | ×native per floor |");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|%s\n", native.empty() ? "" : "---|---|---|");
  Frames frames;
  for (const Row& row : Rows()) {
    if (!filter.empty() && std::string(row.kernel).find(filter) == std::string::npos &&
        row.peer.find(filter) == std::string::npos)
      continue;
    Figures fig = Measure(frames, row);
    const auto saved = native.find(Key(row));
    const bool nativePeer = fig.peer == 0 && saved != native.end() && saved->second.peer > 0;
    if (nativePeer) fig.peer = saved->second.peer;
    const double widest = fig.path.rbegin()->second;
    const auto at = [&](KernelPath p) {
      const auto it = fig.path.find(p);
      return row.paths && it != fig.path.end() ? it->second : 0.0;
    };
    const double plain = row.paths ? at(KernelPath::kPlain) : widest;
    const double base = row.base == Base::kMemcpy ? fig.memcpy : row.base == Base::kPeer ? fig.peer : 0;
    std::string goal = "—", holds = "—";
    if (row.base != Base::kNone && base > 0) {
      char text[48];
      std::snprintf(text, sizeof text, "≤ %g× %s", row.limit, row.base == Base::kMemcpy ? "memcpy" : "peer");
      goal = text;
      holds = widest <= row.limit * base ? "yes" : "no";
      const double sse2 = at(KernelPath::kSse2);
      if (sse2 > 0 && sse2 != widest) holds += sse2 <= row.limit * base ? " (sse2 yes)" : " (sse2 no)";
    }
    std::string versusNative;
    if (!native.empty()) {
      if (saved == native.end()) {
        versusNative = " — | — | — |";
      } else {
        const double perMemcpy = (widest / fig.memcpy) / (saved->second.kernel / saved->second.memcpy);
        const double perFloor = (widest / fig.floor) / (saved->second.kernel / saved->second.floor);
        versusNative = " " + Ratio(widest / saved->second.kernel) + " | " + Ratio(perMemcpy) + " | " + Ratio(perFloor) + " |";
      }
    }
    std::string peerName = row.peer.empty() ? "—" : row.peer;
    if (nativePeer) peerName += " (native run)";
    if (!row.peer.empty() && !row.peerRun && !nativePeer) peerName += " (native only)";
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |%s\n", row.kernel, row.setting.c_str(),
                Cell(plain).c_str(), Cell(at(KernelPath::kSse2)).c_str(), Cell(at(KernelPath::kAvx2)).c_str(),
                Cell(fig.memcpy).c_str(), Ratio(widest / fig.memcpy).c_str(), peerName.c_str(),
                Cell(fig.peer).c_str(), Ratio(fig.peer > 0 ? widest / fig.peer : 0).c_str(), goal.c_str(),
                holds.c_str(), versusNative.c_str());
    std::fflush(stdout);
    if (save.is_open()) save << Key(row) << '\t' << widest << ' ' << fig.peer << ' ' << fig.memcpy << ' ' << fig.floor << '\n';
  }

  // Within noise of the kernel alone: the two are timed in the same rounds.
  constexpr double kSequelLimit = 1.1;
  bool sequelHeader = false;
  for (const Sequel& sequel : Sequels()) {
    if (!filter.empty() && std::string(sequel.kernel).find(filter) == std::string::npos &&
        std::string(sequel.before).find(filter) == std::string::npos)
      continue;
    if (!sequelHeader) {
      std::printf("\n%s, ms per frame of a kernel right after another (which runs at the widest path here) and of "
                  "the same kernel alone, in the same rounds\n\n",
                  build);
      std::printf("| kernel | setting | after | path | alone | after it | ×alone | goal | holds |\n");
      std::printf("|---|---|---|---|---|---|---|---|---|\n");
      sequelHeader = true;
    }
    for (const auto& [path, figures] : MeasureSequel(frames, sequel)) {
      const auto [alone, after] = figures;
      std::printf("| %s | %s | %s | %s | %s | %s | %s | ≤ %g× alone | %s |\n", sequel.kernel, sequel.setting.c_str(),
                  sequel.before, KernelPathName(path), Cell(alone).c_str(), Cell(after).c_str(),
                  Ratio(after / alone).c_str(), kSequelLimit, after <= kSequelLimit * alone ? "yes" : "no");
      std::fflush(stdout);
    }
  }
  return 0;
}
