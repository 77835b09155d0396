// -j N: this process decodes each input once and feeds the frames to N
// copies of vfx in turn, frame k to worker k mod N; each worker renders its
// frames through a module instance of its own and sends them back on its
// standard output, where they are taken in order. A worker holds the frame it
// renders and its inputs; the pipes hold the rest, so the feeding waits for
// the slowest worker rather than piling frames up.
#pragma once

#include <atomic>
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

namespace vfxcli {

class WorkerPool {
 public:
  // Frame k's inputs, one frame of the pool's size per input, in order;
  // false: no more frames. What it throws comes out of Read.
  using Feed = std::function<bool(size_t k, std::vector<const Pixel*>* inputs)>;

  // Starts `workers` copies of this program with `args` and "--worker I/N"
  // appended, then feeds them `frames` frames from `feed` on a thread of its
  // own; each frame is `pixels` Pixels. Throws CliError.
  WorkerPool(const std::vector<std::string>& args, int32_t workers, size_t pixels, size_t frames, Feed feed);
  ~WorkerPool();  // stops the workers and the feeding
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Frame k of the range, rendered; k counts up from 0. Throws what the
  // feeding threw (a decoder's failure), else CliError with the worker's last
  // message, or Interrupted.
  void Read(size_t k, Pixel* frame);

 private:
  struct Worker {
    std::unique_ptr<FILE, int (*)(FILE*)> errors{nullptr, &std::fclose};
    std::unique_ptr<ChildProcess> process;
  };
  void FeedWorkers(size_t frames, const Feed& feed);
  // Ends every worker and waits for the feeding to stop.
  void Stop();
  size_t pixels_;
  size_t frames_;
  size_t read_ = 0;  // frames that came back
  std::vector<Worker> workers_;
  std::mutex lock_;  // between the watcher's Terminate and a Wait
  std::atomic<bool> stopping_{false};
  std::exception_ptr feedFailure_;  // set by the feeder before it ends
  std::thread feeder_;
  std::thread watcher_;
};

}  // namespace vfxcli
