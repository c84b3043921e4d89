// The event queue's memory bounds: bytes as well as events, for a reader that
// falls behind and for the backlog kept while no reader is attached.
#include "shell/host/event_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvy::shell {
namespace {

// Pushes payloads of known size through an EventQueue with small limits and counts what each
// reader can still take. Whether a reader attaches before or after the pushes decides which limit
// applies: its own bound or that of the backlog. Takes pass a zero wait, so they report what is
// queued at that moment.
constexpr std::size_t kKiB = 1024;
const std::chrono::milliseconds kNow{0};

// The reader's event limit is far above what these tests push, so a dropped reader can be put down
// to bytes alone.
EventQueueLimits small_limits() {
  EventQueueLimits l;
  l.backlog_events = 1000;
  l.backlog_bytes = 64 * kKiB;
  l.reader_events = 100000;
  l.reader_bytes = 256 * kKiB;
  return l;
}

TEST(EventQueueBounds, AReaderThatFallsBehindPastTheByteBoundIsDroppedAndItsEventsGo) {
  EventQueue q(small_limits());
  const auto stalled = q.attach();
  const auto reading = q.attach();
  const std::string big(16 * kKiB, 'x');
  std::size_t got = 0;
  // 100 pushes of 16 KiB make 1600 KiB. The stalled reader passes 256 KiB after about 16 of them,
  // while the other one empties its share after each push.
  for (int i = 0; i < 100; ++i) {
    q.push("bulk", big);
    got += q.take(reading, kNow).size();
  }
  EXPECT_EQ(got, 100u);
  EXPECT_TRUE(q.dropped(stalled));
  EXPECT_FALSE(q.dropped(reading));
  EXPECT_TRUE(q.take(stalled, kNow).empty());
  EXPECT_LE(q.kept_bytes(), 256 * kKiB + big.size());
}

TEST(EventQueueBounds, AReaderWithinTheBoundKeepsEveryEvent) {
  EventQueue q(small_limits());
  const auto reader = q.attach();
  // 160 KiB is under the reader's 256 KiB but over the backlog's 64 KiB, so an attached reader is
  // not held to the backlog bound.
  for (int i = 0; i < 10; ++i) q.push("bulk", std::string(16 * kKiB, 'a' + i));
  EXPECT_FALSE(q.dropped(reader));
  EXPECT_EQ(q.take(reader, kNow).size(), 10u);
}

TEST(EventQueueBounds, TheBacklogKeepsTheNewestEventsWithinItsBytesAndItsCount) {
  struct Case {
    const char* name;
    std::size_t events;
    std::size_t bytes_each;
    std::size_t kept;
  };
  // Eight payloads of 8176 bytes come to 65408, which leaves 128 bytes below 64 KiB for the event
  // names; a ninth does not fit.
  const Case cases[] = {
      {"small events: the newest 1000", 1500, 10, 1000},
      {"large events: as many as fit 64 KiB", 100, 8 * kKiB - 16, 8},
      {"one event larger than the bound: none", 1, 100 * kKiB, 0},
  };
  for (const Case& c : cases) {
    EventQueue q(small_limits());
    for (std::size_t i = 0; i < c.events; ++i) q.push("e" + std::to_string(i), std::string(c.bytes_each, 'p'));
    const auto reader = q.attach();
    const auto got = q.take(reader, kNow);
    ASSERT_EQ(got.size(), c.kept) << c.name;
    if (!got.empty()) {
      EXPECT_EQ(got.back().name, "e" + std::to_string(c.events - 1)) << c.name;
    }
  }
}

TEST(EventQueueBounds, TakeHandsOutAtMostTheBytesAskedButAlwaysOneEvent) {
  EventQueue q;
  const auto reader = q.attach();
  for (int i = 0; i < 10; ++i) q.push("e", std::string(100, 'p'));
  // Three events of 100 bytes plus their names fit 350 and a fourth does not. A limit of 1 still
  // yields one event, so a reader cannot get stuck, and 6 of the 10 remain.
  EXPECT_EQ(q.take(reader, kNow, 350).size(), 3u);
  EXPECT_EQ(q.take(reader, kNow, 1).size(), 1u);
  EXPECT_EQ(q.take(reader, kNow).size(), 6u);
}

}  // namespace
}  // namespace tolvy::shell
