// The diagnostic line seam: stderr byte for byte by default, a test's sink
// when one is installed, whole lines from any number of threads, and fatal
// lines that no sink can swallow.
#include "util/log.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace tolvy {
namespace {

// Thread and line number make each text distinct, so a lost or mixed line shows up; line_of(2, 17)
// gives "thread 2: строка 17".
std::string line_of(int thread, int k) { return "thread " + std::to_string(thread) + ": строка " + std::to_string(k); }

constexpr int kThreads = 6;
constexpr int kLinesEach = 200;

// Returns only after the joins, so a caller can read what was written without racing a thread
// still logging.
void log_from_threads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      for (int k = 0; k < kLinesEach; ++k) log_line(line_of(t, k));
    });
  }
  for (auto& th : threads) th.join();
}

std::set<std::string> expected_lines() {
  std::set<std::string> all;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kLinesEach; ++k) all.insert(line_of(t, k));
  }
  return all;
}

TEST(Log, GoesToStderrAsGivenByDefault) {
  testing::internal::CaptureStderr();
  log_line("scan: не удалось прочитать 3 путей в «/a»");
  // An empty text still gets its newline, hence the second \n expected below.
  log_line("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "scan: не удалось прочитать 3 путей в «/a»\n\n");
}

TEST(Log, AnInstalledSinkTakesTheLinesUntilItGoes) {
  testing::internal::CaptureStderr();
  {
    // The block ends this sink before "three" is logged; stderr is captured from before it, so a
    // leaked "one" would show.
    test::LogCapture capture;
    log_line("one");
    log_line("two: 2");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"one", "two: 2"}));
  }
  log_line("three");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "three\n");
}

TEST(Log, SinksNestAndComeBackInOrder) {
  test::LogCapture outer;
  {
    test::LogCapture inner;
    log_line("inner");
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"inner"});
  }
  // With inner destroyed, lines reach outer again; "inner" missing from outer's list shows that
  // only the innermost sink got it.
  log_line("outer");
  EXPECT_EQ(outer.lines(), std::vector<std::string>{"outer"});
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  {
    test::LogCapture capture;
    log_from_threads();
    const auto lines = capture.lines();
    // The set below hides duplicates, so the count of 6 * 200 = 1200 is needed to prove each line
    // came exactly once.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected_lines());
  }
  testing::internal::CaptureStderr();
  log_from_threads();
  std::istringstream written(testing::internal::GetCapturedStderr());
  std::set<std::string> seen;
  std::size_t count = 0;
  // Two lines run together would lower the count and add a text that is not expected.
  for (std::string line; std::getline(written, line); ++count) seen.insert(line);
  EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kLinesEach));
  EXPECT_EQ(seen, expected_lines());
}

TEST(Log, AFatalLineReachesStderrPastAnySink) {
  test::LogCapture capture;
  testing::internal::CaptureStderr();
  log_fatal_line("tolvy: no random bytes for the access token");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tolvy: no random bytes for the access token\n");
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace tolvy
