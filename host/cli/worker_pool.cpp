#include "host/cli/worker_pool.h"

#include <chrono>

#include "host/cli/cli_error.h"
#include "host/cli/progress.h"
#include "host/cli/sinks.h"
#include "host/loader/loader.h"

namespace vfxcli {

namespace {

// The messages beside shared frames, one byte each.
constexpr int kInputsReady = 'I';  // to a worker: its next frame's inputs are written
constexpr int kRendered = 'R';     // from a worker: its frame is in its target

// The places of N workers' shared frames, each of one frame per input.
size_t RingSize(size_t workers) { return 2 * workers + 2; }
size_t SharedFrameCount(size_t workers, size_t inputs) { return RingSize(workers) * inputs; }
size_t InputFrame(size_t k, size_t input, size_t workers, size_t inputs) {
  return (k % RingSize(workers)) * inputs + input;
}
// Frame k is rendered where frame k - N's first input was (for k < N, a
// place that takes inputs only after frame k has been taken).
size_t TargetFrame(size_t k, size_t workers, size_t inputs) {
  return InputFrame(k + RingSize(workers) - workers, 0, workers, inputs);
}

bool Send(FILE* to, int message) {
  return to != nullptr && std::fputc(message, to) != EOF && std::fflush(to) == 0;
}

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

WorkerPool::WorkerPool(const std::vector<std::string>& args, int32_t workers, size_t inputs, size_t pixels,
                       size_t frames, Feed feed)
    : inputs_(inputs), pixels_(pixels), frames_(frames) {
  if (SharedFrames::kAvailable)
    shared_ = SharedFrames::Create(SharedFrameCount(static_cast<size_t>(workers), inputs), pixels);
  for (int32_t w = 0; w < workers; ++w) {
    Worker worker;
    worker.errors.reset(OpenTemporaryFile());
    std::vector<std::string> argv = {SelfPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--worker", std::to_string(w) + "/" + std::to_string(workers)});
    std::string error;
    const Stream errors = worker.errors ? Stream::ToFile(worker.errors.get()) : Stream::Inherited();
    worker.process = ChildProcess::Start(argv, Stream::Piped(), Stream::Piped(), errors, &error,
                                         shared_ != nullptr ? shared_->descriptor() : -1);
    if (worker.process == nullptr) throw CliError("cannot start a worker " + argv[0] + ": " + error);
    workers_.push_back(std::move(worker));
  }
  if (!shared_) {
    fed_.resize(inputs);
    for (FrameBuffer& frame : fed_) frame.resize(pixels);
    result_.resize(pixels);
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
      worker.process->CloseInput();
      worker.process->CloseOutput();
      worker.process->Wait();
    }
  }
  Stop();
  if (watcher_.joinable()) watcher_.join();
}

std::vector<Pixel*> WorkerPool::InputsOf(size_t k) {
  std::vector<Pixel*> into;
  for (size_t i = 0; i < inputs_; ++i)
    into.push_back(shared_ != nullptr ? shared_->frame(InputFrame(k, i, workers_.size(), inputs_)) : fed_[i].data());
  return into;
}

void WorkerPool::FeedWorkers(size_t frames, const Feed& feed) {
  // Frame k's place was frame k - N - 2's target: that frame must be taken.
  const size_t ahead = RingSize(workers_.size()) - workers_.size();
  size_t k = 0;
  try {
    for (; k < frames; ++k) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        frameTaken_.wait(guard, [&] { return stopping_ || k < taken_ + ahead; });
      }
      if (stopping_) break;
      const std::vector<Pixel*> into = InputsOf(k);
      if (!feed(k, into)) break;
      FILE* in = workers_[k % workers_.size()].process->input();
      bool sent = true;
      if (shared_ != nullptr)
        sent = Send(in, kInputsReady);
      else
        for (const Pixel* frame : into) sent = sent && WriteRawFrame(in, frame, pixels_);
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
  frameTaken_.notify_all();
  if (feeder_.joinable()) feeder_.join();
}

Pixel* WorkerPool::Read(size_t k) {
  const size_t n = workers_.size();
  if (k > 0) {
    // The frame before is done with: its place in the ring is free.
    {
      const std::lock_guard<std::mutex> guard(lock_);
      taken_ = k;
    }
    frameTaken_.notify_all();
  }
  Worker& worker = workers_[k % n];
  FILE* out = worker.process->output();
  if (shared_ != nullptr) {
    if (std::fgetc(out) == kRendered) {
      read_ = k + 1;
      return shared_->frame(TargetFrame(k, n, inputs_));
    }
  } else if (std::fread(result_.data(), 1, pixels_ * sizeof(Pixel), out) == pixels_ * sizeof(Pixel)) {
    read_ = k + 1;
    return result_.data();
  }
  Failed(k);
}

void WorkerPool::Failed(size_t k) {
  Worker& worker = workers_[k % workers_.size()];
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

std::unique_ptr<FedFrames> FedFrames::Open(int32_t index, int32_t count, size_t inputs, size_t pixels) {
  if (!SharedFrames::kAvailable) return nullptr;
  const size_t workers = static_cast<size_t>(count);
  return std::unique_ptr<FedFrames>(new FedFrames(
      SharedFrames::Inherited(SharedFrameCount(workers, inputs), pixels), static_cast<size_t>(index), workers, inputs));
}

bool FedFrames::Next(std::vector<Pixel*>* inputs, Pixel** target) {
  if (std::fgetc(stdin) != kInputsReady) return false;  // the run sends no more
  const size_t k = index_ + next_ * count_;  // of the range
  inputs->clear();
  for (size_t i = 0; i < inputs_; ++i) inputs->push_back(frames_->frame(InputFrame(k, i, count_, inputs_)));
  *target = frames_->frame(TargetFrame(k, count_, inputs_));
  ++next_;
  return true;
}

void FedFrames::Rendered() {
  if (!Send(stdout, kRendered)) throw OutputClosed{};
}

}  // namespace vfxcli
