// The ordered pool behind parallel analysis: results come out in index order
// whatever the thread count, never more than a window ahead of the consumer,
// a failing piece fails at its own index, and an early end stops the workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "util/ordered_pool.h"

namespace tolvy::util {
namespace {

TEST(OrderedPool, HandsOutEveryResultInIndexOrder) {
  for (std::size_t threads : {1u, 2u, 8u}) {
    for (std::size_t count : {1u, 7u, 300u}) {
      OrderedPool<std::size_t> pool(count, threads, [](std::size_t, std::size_t i) {
        if (i % 7 == 0) std::this_thread::yield();  // uneven work
        return i * i;
      });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(pool.take(), i * i) << threads << " threads, " << count;
    }
  }
}

TEST(OrderedPool, NeverRunsMoreThanItsWindowAheadOfTheConsumer) {
  constexpr std::size_t kThreads = 4;
  std::atomic<std::size_t> consumed{0};
  std::atomic<std::size_t> furthest_ahead{0};
  std::atomic<std::size_t> wrong_worker{0};
  OrderedPool<int> pool(200, kThreads, [&](std::size_t worker, std::size_t i) {
    if (worker >= kThreads) wrong_worker.fetch_add(1);
    const std::size_t ahead = i - std::min(i, consumed.load());
    std::size_t seen = furthest_ahead.load();
    while (ahead > seen && !furthest_ahead.compare_exchange_weak(seen, ahead)) {
    }
    return 0;
  });
  for (std::size_t i = 0; i < 200; ++i) {
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow consumer
    pool.take();
    consumed.store(i + 1);
  }
  EXPECT_LE(furthest_ahead.load(), pool_window(kThreads));
  EXPECT_EQ(wrong_worker.load(), 0u);
}

// Before the consumer takes anything the workers finish exactly a window of
// results, the default one or a wider one asked for, and then wait.
TEST(OrderedPool, FillsItsWindowAndNoMoreBeforeTheFirstTake) {
  constexpr std::size_t kThreads = 4;
  for (const std::size_t asked : {std::size_t{0}, std::size_t{60}}) {
    const std::size_t window = asked != 0 ? asked : pool_window(kThreads);
    std::atomic<std::size_t> started{0};
    OrderedPool<std::size_t> pool(
        200, kThreads,
        [&](std::size_t, std::size_t i) {
          started.fetch_add(1);
          return i;
        },
        asked);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started.load() < window && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(started.load(), window) << "window asked " << asked;
    for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(pool.take(), i);
  }
}

TEST(OrderedPool, AFailingPieceFailsAtItsOwnIndex) {
  OrderedPool<int> pool(20, 4, [](std::size_t, std::size_t i) -> int {
    if (i == 7) throw std::runtime_error("piece 7");
    return static_cast<int>(i);
  });
  for (int i = 0; i < 7; ++i) EXPECT_EQ(pool.take(), i);
  EXPECT_THROW(pool.take(), std::runtime_error);
  EXPECT_EQ(pool.take(), 8);
}

TEST(OrderedPool, EndingEarlyStopsTheWorkers) {
  std::atomic<std::size_t> started{0};
  {
    OrderedPool<int> pool(100000, 4, [&](std::size_t, std::size_t) {
      started.fetch_add(1);
      return 0;
    });
    for (int i = 0; i < 3; ++i) pool.take();
  }
  EXPECT_LE(started.load(), 3 + pool_window(4));
}

}  // namespace
}  // namespace tolvy::util
