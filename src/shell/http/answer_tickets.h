// Command answers too large for the web view's message channel, kept for
// the page to fetch once from the desktop window's media listener. Each is
// kept under a fresh random ticket, handed over by the first fetch and then
// forgotten; one nobody fetched goes after a short lifetime, and the bytes
// kept at once are bounded, so a page that never fetches costs nothing for
// long. Safe from any thread; the caller passes the clock's time, so the
// lifetime is testable without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/answer_buffer.h"

namespace tolvy::shell::http {

class AnswerTickets {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t max_bytes = std::size_t{512} * 1024 * 1024;
    std::size_t max_answers = 32;
    Clock::duration lifetime = std::chrono::seconds(30);
  };

  AnswerTickets() = default;
  explicit AnswerTickets(Limits limits) : limits_(limits) {}

  // Keeps `answer` and returns its ticket (64 hex digits from the kernel's
  // generator). Past the bound, answers nullopt and leaves `answer` as it
  // was: the caller then hands it over another way.
  std::optional<std::string> keep(catalogue::JsonText& answer, Clock::time_point now);

  // The answer kept under exactly `ticket`, now the caller's; nullopt for a
  // ticket never given, already taken or past its lifetime.
  std::optional<catalogue::JsonText> take(std::string_view ticket, Clock::time_point now);

  // Forgets the answers past their lifetime; returns how many are still kept.
  std::size_t sweep(Clock::time_point now);

  std::size_t kept_bytes() const;
  Clock::duration lifetime() const { return limits_.lifetime; }

 private:
  struct Kept {
    catalogue::JsonText answer;
    Clock::time_point until;
  };
  void sweep_locked(Clock::time_point now);

  Limits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;
  std::size_t bytes_ = 0;
};

}  // namespace tolvy::shell::http
