#include "host/cli/worker_pool.h"

#include <chrono>

#include "host/cli/cli_error.h"
#include "host/cli/progress.h"
#include "host/cli/raw_frames.h"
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

// The last line a worker wrote, without our "vfx: ".
std::string LastMessage(FILE* errors) {
  std::string message = errors != nullptr ? ReadWholeFile(errors) : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (const size_t line = message.find_last_of('\n'); line != std::string::npos) message.erase(0, line + 1);
  if (message.rfind("vfx: ", 0) == 0) message.erase(0, 5);
  return message;
}

}  // namespace

WorkerPool::WorkerPool(const std::vector<std::string>& args, int32_t workers, size_t pixels, size_t frames, Feed feed)
    : pixels_(pixels), frames_(frames) {
  for (int32_t w = 0; w < workers; ++w) {
    Worker worker;
    worker.errors.reset(OpenTemporaryFile());
    std::vector<std::string> argv = {SelfPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--worker", std::to_string(w) + "/" + std::to_string(workers)});
    std::string error;
    const Stream errors = worker.errors ? Stream::ToFile(worker.errors.get()) : Stream::Inherited();
    worker.process = ChildProcess::Start(argv, Stream::Piped(), Stream::Piped(), errors, &error);
    if (worker.process == nullptr) throw CliError("cannot start a worker " + argv[0] + ": " + error);
    workers_.push_back(std::move(worker));
  }
  // The workers have process groups of their own: a stop signal reaches
  // only us, and is passed on at once rather than after their next frame.
  watcher_ = std::thread([this] {
    while (!stopping_) {
      if (InterruptRequested()) {
        const std::lock_guard<std::mutex> guard(lock_);
        for (Worker& worker : workers_) worker.process->Terminate();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  feeder_ = std::thread([this, frames, feed = std::move(feed)] { FeedWorkers(frames, feed); });
}

WorkerPool::~WorkerPool() {
  if (read_ == frames_) {
    // Every frame came back, so every frame was fed: the feeding has ended,
    // and the workers end as they do after their last frame.
    feeder_.join();
    const std::lock_guard<std::mutex> guard(lock_);
    for (Worker& worker : workers_) {
      worker.process->CloseOutput();
      worker.process->Wait();
    }
  }
  Stop();
  if (watcher_.joinable()) watcher_.join();
}

void WorkerPool::FeedWorkers(size_t frames, const Feed& feed) {
  std::vector<const Pixel*> inputs;
  try {
    for (size_t k = 0; k < frames && !stopping_; ++k) {
      if (!feed(k, &inputs)) break;
      FILE* in = workers_[k % workers_.size()].process->input();
      bool sent = true;
      for (const Pixel* frame : inputs) sent = sent && WriteRawFrame(in, frame, pixels_);
      if (!sent) break;  // that worker has ended: Read says why
    }
  } catch (...) {
    feedFailure_ = std::current_exception();
  }
  // At their end of input the workers finish, or say where their frames stopped.
  for (Worker& worker : workers_) worker.process->CloseInput();
}

void WorkerPool::Stop() {
  stopping_ = true;
  {
    // A worker blocked writing a frame nobody reads ends with the pipe; one
    // reading its next frame ends when the feeding closes its input.
    const std::lock_guard<std::mutex> guard(lock_);
    for (Worker& worker : workers_) {
      worker.process->Terminate();
      worker.process->CloseOutput();
    }
  }
  if (feeder_.joinable()) feeder_.join();
}

void WorkerPool::Read(size_t k, Pixel* frame) {
  Worker& worker = workers_[k % workers_.size()];
  const size_t bytes = pixels_ * sizeof(Pixel);
  if (std::fread(frame, 1, bytes, worker.process->output()) == bytes) {
    read_ = k + 1;
    return;
  }
  if (InterruptRequested()) throw Interrupted();
  int status;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    worker.process->CloseOutput();
    status = worker.process->Wait();
  }
  Stop();
  if (InterruptRequested()) throw Interrupted();
  // The workers ran out of frames because the decoding failed: that is the reason.
  if (feedFailure_ != nullptr) std::rethrow_exception(feedFailure_);
  const std::string message = LastMessage(worker.errors.get());
  if (!message.empty()) throw CliError(message);
  throw CliError("a worker ended after " + std::to_string(k) + " frames" +
                 (status > 128 ? ": " + SignalText(status - 128) : " (status " + std::to_string(status) + ")"));
}

}  // namespace vfxcli
