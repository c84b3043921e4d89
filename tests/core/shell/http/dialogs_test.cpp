// Dialogs of the loopback host wait as entries, not threads: the answer (or
// the shutdown) runs the callback once, and only the waiting are pending.
#include "shell/http/dialogs.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolvy::shell::http {
namespace {

using nlohmann::json;

TEST(DialogBroker, AnAsyncAskWaitsAsAnEntryAndItsAnswerRunsTheCallbackOnce) {
  EventQueue events;
  DialogBroker broker(events);
  const auto reader = events.attach();
  std::vector<std::optional<json>> answers;
  for (int i = 0; i < 3; ++i) {
    broker.ask_async(json{{"kind", "folder"}}, [&answers](std::optional<json> a) { answers.push_back(a); });
  }
  const auto sent = events.take(reader, std::chrono::milliseconds(0));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].name, kDialogEvent);
  ASSERT_EQ(broker.pending().size(), 3u);
  const std::uint64_t first = broker.pending().front().first;
  EXPECT_EQ(broker.kind_of(first), std::optional<std::string>("folder"));
  EXPECT_TRUE(broker.answer(first, json("/music")));
  EXPECT_FALSE(broker.answer(first, json("/again")));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], json("/music"));
  EXPECT_EQ(broker.pending().size(), 2u);
  broker.shutdown();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(answers[1].has_value());
  EXPECT_TRUE(broker.pending().empty());
  // After shutdown an ask is ended at once.
  bool ended = false;
  broker.ask_async(json::object(), [&ended](std::optional<json> a) { ended = !a.has_value(); });
  EXPECT_TRUE(ended);
}

TEST(DialogBroker, ABlockingAskGetsTheAnswerGivenFromAnotherThread) {
  EventQueue events;
  DialogBroker broker(events);
  std::thread answerer([&] {
    while (broker.pending().empty()) std::this_thread::yield();
    broker.answer(broker.pending().front().first, json(true));
  });
  EXPECT_EQ(broker.ask(json{{"kind", "message"}}), json(true));
  answerer.join();
}

}  // namespace
}  // namespace tolvy::shell::http
