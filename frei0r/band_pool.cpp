#include "band_pool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/platform/usable_cpus.h"

namespace vfxfrei0r {

namespace {

// Parts a frame is cut into per thread, so that threads that start late or
// are slowed by other work still finish together.
constexpr int64_t kPartsPerThread = 4;

// How long after two callers rendered at once frames still go whole: a host
// that renders frames at once (MLT's real_time) does not always have two in
// the plug-in, but its other threads are at work between them.
constexpr std::chrono::steady_clock::duration kTogetherLasts = std::chrono::seconds(1);

// One caller's frame: its parts, those handed out and those done.
struct Job {
  void* context;
  PartFn part;
  int64_t count;
  int64_t parts;
  int64_t next = 0;
  int64_t finished = 0;
  std::exception_ptr error;
};

class BandPool {
 public:
  explicit BandPool(int32_t threads) : threads_(threads) {
    try {
      for (int32_t i = 1; i < threads; ++i) workers_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the callers do the rest.
    }
  }

  ~BandPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  int32_t threads() const { return threads_; }

  void Run(int64_t count, int64_t parts, void* context, PartFn part) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++busy_;
    const auto now = std::chrono::steady_clock::now();
    if (callers_ > 0) lastTogether_ = now;
    if (now - lastTogether_ < kTogetherLasts || busy_ >= threads_) {
      // The host renders frames at once (another caller's frame is in the
      // plug-in, or was a moment ago): its threads have the CPUs at work,
      // and bands would only add their cost. Or no helper could join. The
      // frame goes whole on this thread.
      ++callers_;
      lock.unlock();
      const Job whole{context, part, count, 1, 0, 0, nullptr};
      const std::exception_ptr error = RunPart(whole, 0);
      lock.lock();
      --busy_;
      --callers_;
      lock.unlock();
      if (error) std::rethrow_exception(error);
      return;
    }
    ++callers_;
    Job job{context, part, count, parts, 0, 0, nullptr};
    jobs_.push_back(&job);
    lock.unlock();
    const int64_t helpers = std::min<int64_t>(parts - 1, static_cast<int64_t>(workers_.size()));
    for (int64_t i = 0; i < helpers; ++i) wake_.notify_one();

    lock.lock();
    for (int64_t index; Claim(job, index);) {
      lock.unlock();
      const std::exception_ptr error = RunPart(job, index);
      lock.lock();
      Finished(job, error);
    }
    // Nothing left to hand out: the caller's thread is free for others'
    // parts while the pool's threads finish its own.
    --busy_;
    wake_.notify_one();
    done_.wait(lock, [&] { return job.finished == job.parts; });
    --callers_;
    lock.unlock();
    if (job.error) std::rethrow_exception(job.error);
  }

 private:
  // The next part of `job` into `index`, taking the job off the list with
  // its last part; false when none is left. Under the lock.
  bool Claim(Job& job, int64_t& index) {
    if (job.next == job.parts) return false;
    index = job.next++;
    if (job.next == job.parts) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    return true;
  }

  // Runs part `index`; what it threw, kept for the caller.
  static std::exception_ptr RunPart(const Job& job, int64_t index) {
    // Part i of n is items i * count / n onwards: the parts differ by at most one item.
    const int64_t first = index * job.count / job.parts, end = (index + 1) * job.count / job.parts;
    try {
      job.part(job.context, first, end);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  // A part of `job` is done. Under the lock.
  static void Finished(Job& job, std::exception_ptr error) {
    if (error && !job.error) job.error = error;
    ++job.finished;
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || (!jobs_.empty() && busy_ < threads_); });
      if (stopping_) return;
      Job& job = *jobs_.front();
      int64_t index = 0;
      Claim(job, index);
      ++busy_;
      lock.unlock();
      const std::exception_ptr error = RunPart(job, index);
      lock.lock();
      --busy_;
      Finished(job, error);
      if (job.finished == job.parts) done_.notify_all();
    }
  }

  const int32_t threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job to help with, or the end
  std::condition_variable done_;  // a job's last part finished
  std::vector<Job*> jobs_;        // those with parts to hand out, oldest first
  int32_t busy_ = 0;              // threads at work: callers with parts to take, and helpers
  int32_t callers_ = 0;           // callers rendering a frame
  // When two callers last rendered at once.
  std::chrono::steady_clock::time_point lastTogether_ = std::chrono::steady_clock::now() - kTogetherLasts;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

int32_t Threads() {
  static const int32_t threads = BandThreads(std::getenv("VFX_THREADS"), vfxplatform::UsableCpus());
  return threads;
}

}  // namespace

int32_t BandThreads(const char* cap, int32_t cpus) {
  cpus = std::max(cpus, 1);
  if (cap == nullptr) return cpus;
  int32_t value = 0;
  const char* end = cap + std::strlen(cap);
  const auto [rest, error] = std::from_chars(cap, end, value);
  if (error != std::errc() || rest != end || value < 1) return cpus;
  return std::min(value, cpus);
}

void RunBandsOnPool(int64_t count, int64_t grain, void* context, PartFn part) {
  const int32_t threads = Threads();
  const int64_t parts = std::min(count / std::max<int64_t>(grain, 1), int64_t{threads} * kPartsPerThread);
  if (threads == 1 || parts < 2) {
    part(context, 0, count);
    return;
  }
  // Ended by the plug-in's unloading (its static objects go with it) or at exit.
  static BandPool pool(threads);
  pool.Run(count, parts, context, part);
}

}  // namespace vfxfrei0r
