// The threads a frei0r plug-in cuts its frames over. frei0r hosts call a
// plug-in from one thread (ffmpeg, GStreamer) or render whole frames on
// several (MLT): the plug-in brings its own threads, one pool for the
// process, and the kernels' bands (RunBands in row_loop.h) run on it.
#pragma once

#include <cstdint>

#include "row_loop.h"

namespace vfxfrei0r {

// The threads a frame's bands run on: `cpus` (those the process may use),
// capped by `cap`, VFX_THREADS's text: a whole number from 1 (1: the
// caller's thread alone); a text that is none is ignored.
int32_t BandThreads(const char* cap, int32_t cpus);

// The plug-in's BandRunner. The pool is made at the first frame that has
// more than one band, never at load time, and its threads end when the
// plug-in is unloaded or the process exits. Each caller works on its own
// frame's bands and the pool's threads help while fewer threads than the
// pool's size are at work, each starting on the same rows frame after
// frame. Bands asked for inside a part run in that part, on its thread.
// While the host renders several frames at once
// (MLT's real_time: another caller's frame in the plug-in, now or within
// the last second), each caller renders its frame whole: the host's threads
// have the CPUs at work already, and bands would only add their cost.
void RunBandsOnPool(int64_t count, int64_t grain, void* context, PartFn part);

}  // namespace vfxfrei0r
