#include "band_pool.h"

#include <algorithm>
#include <atomic>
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

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "frame/platform/usable_cpus.h"

namespace vfxfrei0r {

namespace {

// Parts a frame is cut into per thread, so that threads that start late or
// are slowed by other work still finish together.
constexpr int64_t kPartsPerThread = 4;

// How long a pool thread with nothing to do watches for work before it
// sleeps: a frame's next pass, or the host's next frame, often follows at
// once, and waking a sleeping thread takes longer than a small part does.
constexpr std::chrono::microseconds kHelperWatch{100};
// How long a caller whose parts are all handed out watches for the last
// ones in flight to finish before it sleeps.
constexpr std::chrono::microseconds kCallerWatch{300};

// How long after two callers rendered at once frames still go whole: a host
// that renders frames at once (MLT's real_time) does not always have two in
// the plug-in, but its other threads are at work between them.
constexpr std::chrono::steady_clock::duration kTogetherLasts = std::chrono::seconds(1);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Runs part(context, first, end); what it threw.
std::exception_ptr RunPart(void* context, PartFn part, int64_t first, int64_t end) {
  try {
    part(context, first, end);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The parts one thread starts on: a run of consecutive ones, taken from the
// front by their owner and from the back by threads that have none left.
struct Share {
  int64_t next = 0;
  int64_t end = 0;
};

class BandPool {
 public:
  explicit BandPool(int32_t threads) : threads_(threads), shares_(static_cast<size_t>(threads)) {
    try {
      for (int32_t i = 1; i < threads; ++i) workers_.emplace_back([this, i] { Serve(i); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the callers do the rest.
    }
  }

  ~BandPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      posted_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  void Run(int64_t count, int64_t parts, void* context, PartFn part) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (InPart(self)) {
      // Bands asked for inside a part (a frame the plug-in renders piece by
      // piece, its kernel cutting each piece again) run there and then: the
      // part is already one of a frame's at work.
      lock.unlock();
      part(context, 0, count);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool together = !callerIds_.empty();
    callerIds_.push_back(self);
    if (together) lastTogether_ = now;
    ++busy_;
    if (now - lastTogether_ < kTogetherLasts || busy_ >= threads_) {
      // The host renders frames at once (another caller's frame is in the
      // plug-in, or was a moment ago): its threads have the CPUs at work,
      // and bands would only add their cost. Or no helper could join. The
      // frame goes whole on this thread.
      lock.unlock();
      const std::exception_ptr error = RunPart(context, part, 0, count);
      lock.lock();
      --busy_;
      Leave(self);
      // A helper may have gone to sleep for want of a free CPU.
      const bool wake = sleeping_ > 0 && unclaimed_ > 0;
      lock.unlock();
      if (wake) wake_.notify_all();
      if (error) std::rethrow_exception(error);
      return;
    }
    // Only one frame goes in bands at a time: any other caller meanwhile
    // renders its own whole (above).
    context_ = context;
    part_ = part;
    count_ = count;
    parts_ = parts;
    unclaimed_ = parts;
    finished_.store(0, std::memory_order_relaxed);
    error_ = nullptr;
    const int64_t participants = static_cast<int64_t>(shares_.size());
    for (int64_t s = 0; s < participants; ++s) {
      shares_[static_cast<size_t>(s)] = {s * parts / participants, (s + 1) * parts / participants};
    }
    posted_.fetch_add(1, std::memory_order_release);
    const bool anyAsleep = sleeping_ > 0;
    lock.unlock();
    if (anyAsleep) wake_.notify_all();

    lock.lock();
    Work(0, lock);
    // Nothing left to hand out: the caller's thread is free for another
    // caller's whole frame while the pool's threads finish its own.
    --busy_;
    lock.unlock();
    // The parts still at work are each a small share of the frame: wait for
    // them awake for a moment before sleeping.
    const auto until = std::chrono::steady_clock::now() + kCallerWatch;
    while (finished_.load(std::memory_order_acquire) != parts && std::chrono::steady_clock::now() < until) Pause();
    lock.lock();
    done_.wait(lock, [&] { return finished_.load(std::memory_order_relaxed) == parts; });
    parts_ = 0;
    Leave(self);
    const std::exception_ptr error = error_;
    lock.unlock();
    if (error) std::rethrow_exception(error);
  }

 private:
  // Whether `self` runs a part now: it is one of the pool's threads, or a
  // caller in Run. Under the lock.
  bool InPart(std::thread::id self) const {
    return std::find(callerIds_.begin(), callerIds_.end(), self) != callerIds_.end() ||
           std::any_of(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == self; });
  }

  // A caller leaves Run. Under the lock.
  void Leave(std::thread::id self) { callerIds_.erase(std::find(callerIds_.begin(), callerIds_.end(), self)); }

  // The next part for participant `slot` into `index`: its own share's
  // next, or the last of the largest share left; false when none is left.
  // Under the lock.
  bool Claim(size_t slot, int64_t& index) {
    if (unclaimed_ == 0) return false;
    --unclaimed_;
    Share& own = shares_[slot];
    if (own.next < own.end) {
      index = own.next++;
      return true;
    }
    Share* largest = &shares_[0];
    for (Share& share : shares_) {
      if (share.end - share.next > largest->end - largest->next) largest = &share;
    }
    index = --largest->end;
    return true;
  }

  // Runs parts of the frame in bands until none is left to claim; holds the
  // lock when it starts and ends.
  void Work(size_t slot, std::unique_lock<std::mutex>& lock) {
    for (int64_t index; Claim(slot, index);) {
      const int64_t first = index * count_ / parts_, end = (index + 1) * count_ / parts_;
      void* const context = context_;
      const PartFn part = part_;
      const int64_t parts = parts_;
      lock.unlock();
      // Part i of n is items i * count / n onwards: the parts differ by at most one item.
      const std::exception_ptr error = RunPart(context, part, first, end);
      lock.lock();
      if (error && !error_) error_ = error;
      if (finished_.fetch_add(1, std::memory_order_release) + 1 == parts) done_.notify_all();
    }
  }

  bool HasWork() const { return unclaimed_ > 0 && busy_ < threads_; }

  void Serve(int32_t slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = posted_.load(std::memory_order_relaxed);
    while (true) {
      if (!stopping_ && !HasWork()) {
        // A frame's next pass, or the next frame, often follows at once:
        // watch for it awake for a moment before sleeping.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kHelperWatch;
        while (posted_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
          for (int i = 0; i < 64; ++i) Pause();
        }
        lock.lock();
        if (!stopping_ && !HasWork()) {
          ++sleeping_;
          wake_.wait(lock, [&] { return stopping_ || HasWork(); });
          --sleeping_;
        }
      }
      if (stopping_) return;
      seen = posted_.load(std::memory_order_relaxed);
      if (!HasWork()) continue;
      ++busy_;
      Work(static_cast<size_t>(slot), lock);
      --busy_;
    }
  }

  const int32_t threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a frame to help with, or the end
  std::condition_variable done_;  // the frame's last part finished
  // The frame in bands, while parts_ > 0.
  void* context_ = nullptr;
  PartFn part_ = nullptr;
  int64_t count_ = 0;
  int64_t parts_ = 0;
  int64_t unclaimed_ = 0;
  // Each on a cache line of its own: threads watch them while others take
  // the lock and write the rest.
  alignas(64) std::atomic<int64_t> finished_{0};
  std::exception_ptr error_;
  std::vector<Share> shares_;  // slot 0 the caller's, slot i helper i's
  alignas(64) std::atomic<uint64_t> posted_{0};  // frames posted, and the end
  alignas(64) int32_t sleeping_ = 0;             // helpers waiting on wake_
  int32_t busy_ = 0;                 // threads at work: callers with parts to take or whole frames, and helpers
  std::vector<std::thread::id> callerIds_;  // callers rendering a frame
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
