#include "host/cli/worker_pool.h"

#include <chrono>

#include "host/cli/cli_error.h"
#include "host/cli/raw_frames.h"
#include "host/cli/progress.h"
#include "host/loader/loader.h"

namespace vfxcli {

namespace {

std::string SelfPath() {
#if defined(_WIN32)
  return vfxhost::ProgramDirectory() + "vfx.exe";
#else
  return vfxhost::ProgramDirectory() + "vfx";
#endif
}

}  // namespace

WorkerPool::WorkerPool(const std::vector<std::string>& args, int32_t workers, size_t pixels) : pixels_(pixels) {
  for (int32_t w = 0; w < workers; ++w) {
    Worker worker;
    worker.errors.reset(OpenTemporaryFile());
    std::vector<std::string> argv = {SelfPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--worker", std::to_string(w) + "/" + std::to_string(workers)});
    std::string error;
    worker.process = ChildProcess::Start(argv, Stream::Inherited(), Stream::Piped(),
                                         worker.errors ? Stream::ToFile(worker.errors.get()) : Stream::Inherited(), &error);
    if (worker.process == nullptr) throw CliError("cannot start a worker " + argv[0] + ": " + error);
    workers_.push_back(std::move(worker));
  }
  // The workers have process groups of their own: a stop signal reaches
  // only us, and is passed on at once rather than after their next frame.
  watcher_ = std::thread([this] {
    while (!finished_) {
      if (InterruptRequested()) {
        const std::lock_guard<std::mutex> guard(lock_);
        for (Worker& worker : workers_) worker.process->Terminate();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

WorkerPool::~WorkerPool() {
  finished_ = true;
  watcher_.join();
}

void WorkerPool::Read(size_t k, Pixel* frame) {
  Worker& worker = workers_[k % workers_.size()];
  if (ReadRawFrame(worker.process->output(), frame, pixels_)) return;
  if (InterruptRequested()) throw Interrupted();
  int status;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    worker.process->CloseOutput();
    status = worker.process->Wait();
  }
  if (InterruptRequested()) throw Interrupted();
  std::string message = worker.errors ? ReadWholeFile(worker.errors.get()) : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (const size_t line = message.find_last_of('\n'); line != std::string::npos) message.erase(0, line + 1);
  if (message.rfind("vfx: ", 0) == 0) message.erase(0, 5);
  throw CliError(message.empty() ? "a worker ended after " + std::to_string(k) + " frames (status " +
                                       std::to_string(status) + ")"
                                 : message);
}

}  // namespace vfxcli
