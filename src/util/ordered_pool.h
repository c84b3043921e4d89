// Runs one piece of work per index on a few threads and hands the results to
// one consumer strictly in index order, never more than a fixed window of
// results ahead of it, so memory stays bounded however long the list is.
// The consumer alone calls take(); destroying the pool stops the workers after
// the piece each one is working on and joins them. A piece that throws has its
// exception rethrown by take() for that index.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tolvy::util {

// Threads for analysing files: one per core, at most kMaxAnalysisThreads; the
// environment variable TOLVY_ANALYSIS_THREADS (read once) overrides it.
inline constexpr std::size_t kMaxAnalysisThreads = 32;
std::size_t analysis_threads();

// Results a pool of `threads` may hold ahead of its consumer, unless the
// consumer asks for a wider window.
inline std::size_t pool_window(std::size_t threads) { return 4 * threads; }

template <class R>
class OrderedPool {
 public:
  // work(worker, index): the result for `index`, computed on worker thread
  // `worker` (0 .. threads - 1), so the caller can keep state per worker.
  using Work = std::function<R(std::size_t worker, std::size_t index)>;

  // `window`: results held ahead of the consumer at most; 0 takes
  // pool_window(threads). Each thread computes one piece at a time, so the
  // window bounds only finished results.
  OrderedPool(std::size_t count, std::size_t threads, Work work, std::size_t window = 0)
      : count_(count),
        window_(window != 0 ? window : pool_window(threads == 0 ? 1 : threads)),
        ring_(window_),
        work_(std::move(work)) {
    const std::size_t n = threads == 0 ? 1 : threads;
    workers_.reserve(n);
    try {
      for (std::size_t w = 0; w < n; ++w) workers_.emplace_back([this, w] { run(w); });
    } catch (...) {
      stop_and_join();
      throw;
    }
  }

  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;
  ~OrderedPool() { stop_and_join(); }

  // The result of the next index in order (0, 1, 2, ...); waits for it.
  R take() {
    std::unique_lock lock(mutex_);
    Slot& slot = ring_[consumed_ % window_];
    ready_.wait(lock, [&] { return slot.ready; });
    slot.ready = false;
    ++consumed_;
    std::exception_ptr error = std::exchange(slot.error, nullptr);
    std::optional<R> value = std::exchange(slot.value, std::nullopt);
    // One more index became claimable: one waiting worker is enough.
    const bool wake = idle_workers_ > 0;
    lock.unlock();
    if (wake) claimable_.notify_one();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }

 private:
  struct Slot {
    bool ready = false;
    std::optional<R> value;
    std::exception_ptr error;
  };

  void run(std::size_t worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_workers_;
      claimable_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < consumed_ + window_; });
      --idle_workers_;
      if (stop_ || next_ >= count_) return;
      const std::size_t index = next_++;
      lock.unlock();
      std::optional<R> value;
      std::exception_ptr error;
      try {
        value.emplace(work_(worker, index));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      Slot& slot = ring_[index % window_];
      slot.value = std::move(value);
      slot.error = error;
      slot.ready = true;
      // The consumer waits for one index only; results that land ahead of
      // it would only wake it for nothing.
      if (index == consumed_) ready_.notify_one();
    }
  }

  void stop_and_join() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    claimable_.notify_all();
    for (auto& t : workers_) {
      if (t.joinable()) t.join();
    }
    workers_.clear();
  }

  const std::size_t count_;
  const std::size_t window_;
  std::vector<Slot> ring_;
  Work work_;
  std::mutex mutex_;
  std::condition_variable claimable_;  // a worker may claim the next index
  std::condition_variable ready_;      // a result was stored
  std::size_t next_ = 0;               // next index to claim
  std::size_t consumed_ = 0;           // indices the consumer has taken
  std::size_t idle_workers_ = 0;       // workers waiting for a claimable index
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tolvy::util
