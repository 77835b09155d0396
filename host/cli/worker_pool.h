// -j N: this process decodes each input once and feeds the frames to N
// copies of vfx in turn, frame k to worker k mod N; each worker renders its
// frames through a module instance of its own, and they are taken back in
// order.
//
// On POSIX the frames lie in memory this process shares with its workers
// (SharedFrames): a ring of 2N + 2 places, frame k's inputs in place k mod
// (2N + 2). A worker renders frame k into the place of its frame k - N's
// inputs, which it has done with, so it never waits for its last frame to
// be taken; that place is free again once frame k is taken, and the decoding
// runs up to N + 2 frames ahead of the frame taken last. Only one-byte
// messages cross the pipes: kInputsReady on a worker's standard input (its
// next frame's inputs are there), kRendered on its standard output. On
// Windows the frames themselves go down the worker's standard input and come
// back on its standard output as raw bgra. Either way the feeding waits for
// the slowest worker rather than piling frames up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/vfx.h"
#include "host/cli/child_process.h"
#include "host/cli/raw_frames.h"
#include "host/cli/shared_frames.h"

namespace vfxcli {

class WorkerPool {
 public:
  // Reads frame k's inputs into `into`, one frame of the pool's size per
  // input, in order; false: no more frames. What it throws comes out of Read.
  using Feed = std::function<bool(size_t k, const std::vector<Pixel*>& into)>;

  // Starts `workers` copies of this program with `args` and "--worker I/N"
  // appended, then feeds them `frames` frames of `inputs` inputs from `feed`
  // on a thread of its own; each frame is `pixels` Pixels. Throws CliError.
  WorkerPool(const std::vector<std::string>& args, int32_t workers, size_t inputs, size_t pixels, size_t frames,
             Feed feed);
  ~WorkerPool();  // stops the workers and the feeding
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Frame k of the range, rendered; k counts up from 0. It is the caller's
  // to read and change until the next Read. Throws what the feeding threw (a
  // decoder's failure), else CliError with the worker's last message, or
  // Interrupted.
  Pixel* Read(size_t k);

 private:
  struct Worker {
    std::unique_ptr<FILE, int (*)(FILE*)> errors{nullptr, &std::fclose};
    std::unique_ptr<ChildProcess> process;
  };
  void FeedWorkers(size_t frames, const Feed& feed);
  // Where frame k's inputs go: in the shared ring, or in buffers of the
  // feeding's own that are then written down the pipe.
  std::vector<Pixel*> InputsOf(size_t k);
  // Ends every worker and waits for the feeding to stop.
  void Stop();
  [[noreturn]] void Failed(size_t k);
  std::unique_ptr<SharedFrames> shared_;  // null where frames go on the pipes
  size_t inputs_;
  size_t pixels_;
  size_t frames_;
  size_t read_ = 0;  // frames that came back
  std::vector<Worker> workers_;
  std::vector<FrameBuffer> fed_;  // the frames on their way down a pipe
  FrameBuffer result_;            // a frame that came back up one
  std::mutex lock_;               // between the watcher's Terminate and a Wait; guards taken_
  std::condition_variable frameTaken_;
  size_t taken_ = 0;  // frames given back by Read: their places in the ring are free
  std::atomic<bool> stopping_{false};
  std::exception_ptr feedFailure_;  // set by the feeder before it ends
  std::thread feeder_;
  std::thread watcher_;
};

// A worker's end of the shared frames: its frames' inputs as the run fed
// them, and the target each is rendered into.
class FedFrames {
 public:
  // Worker `index` of `count`. Null where frames come on standard input
  // (Windows). Throws CliError.
  static std::unique_ptr<FedFrames> Open(int32_t index, int32_t count, size_t inputs, size_t pixels);
  // The next frame's inputs, and where it is rendered; false once the run
  // sends no more.
  bool Next(std::vector<Pixel*>* inputs, Pixel** target);
  // The frame in the target is rendered: the run may take it.
  void Rendered();

 private:
  FedFrames(std::unique_ptr<SharedFrames> frames, size_t index, size_t count, size_t inputs)
      : frames_(std::move(frames)), index_(index), count_(count), inputs_(inputs) {}
  std::unique_ptr<SharedFrames> frames_;
  size_t index_;
  size_t count_;
  size_t inputs_;
  size_t next_ = 0;  // frames taken by Next
};

}  // namespace vfxcli
