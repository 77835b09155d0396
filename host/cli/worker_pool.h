// -j N: N copies of vfx, each rendering every N-th frame of the range into a
// pipe; each module instance lives in its own process, and taking the frames
// from the workers in turn keeps all of them busy with one frame in hand each.
#pragma once

#include <atomic>
#include <cstdio>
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
  // Starts `workers` copies of this program with `args` and "--worker I/N"
  // appended; each writes raw frames of `pixels` Pixels. Throws CliError.
  WorkerPool(const std::vector<std::string>& args, int32_t workers, size_t pixels);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Frame k of the range; throws CliError with the worker's last message, or
  // Interrupted.
  void Read(size_t k, Pixel* frame);

 private:
  struct Worker {
    std::unique_ptr<FILE, int (*)(FILE*)> errors{nullptr, &std::fclose};
    std::unique_ptr<ChildProcess> process;
  };
  size_t pixels_;
  std::vector<Worker> workers_;
  std::mutex lock_;  // between the watcher's Terminate and a Wait
  std::atomic<bool> finished_{false};
  std::thread watcher_;
};

}  // namespace vfxcli
