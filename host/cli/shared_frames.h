// Frames in memory that -j's run and one of its workers both map, so that a
// frame reaches a worker and comes back without crossing a pipe: on POSIX an
// anonymous memory file, which the worker inherits as its descriptor 3.
// Windows has none here; its workers get their frames on the pipes.
#pragma once

#include <cstddef>
#include <memory>

#include "frame/vfx.h"

namespace vfxcli {

class SharedFrames {
 public:
  static constexpr int kWorkerDescriptor = 3;
  static constexpr bool kAvailable =
#if defined(_WIN32)
      false;
#else
      true;
#endif
  // `count` frames of `pixels` Pixels, for a worker started with
  // descriptor() as its kWorkerDescriptor. Throws CliError.
  static std::unique_ptr<SharedFrames> Create(size_t count, size_t pixels);
  // In a worker: the frames on kWorkerDescriptor. Throws CliError.
  static std::unique_ptr<SharedFrames> Inherited(size_t count, size_t pixels);
  ~SharedFrames();
  SharedFrames(const SharedFrames&) = delete;
  SharedFrames& operator=(const SharedFrames&) = delete;

  Pixel* frame(size_t i) const { return base_ + i * pixels_; }
  int descriptor() const { return descriptor_; }

 private:
  SharedFrames(int descriptor, Pixel* base, size_t count, size_t pixels)
      : descriptor_(descriptor), base_(base), count_(count), pixels_(pixels) {}
  int descriptor_;
  Pixel* base_;
  size_t count_;
  size_t pixels_;
};

}  // namespace vfxcli
