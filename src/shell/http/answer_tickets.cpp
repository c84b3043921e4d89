/*
 * Holds answers under random tickets until they are fetched or expire. keep and take sweep first,
 * under the same lock, so the limits are judged on live answers and an expired one is not handed
 * out. bytes_ is the sum of the sizes in kept_ and has to change with each insertion and removal.
 */
#include "shell/http/answer_tickets.h"

#include "catalogue/answer_buffer.h"
#include "shell/host/secret.h"

namespace tolvy::shell::http {
namespace {

// As long as the listener's own token: a ticket is as hard to guess.
constexpr std::size_t kTicketBytes = 32;

}  // namespace

// The caller must hold mutex_. An answer whose time equals `now` is already expired.
void AnswerTickets::sweep_locked(Clock::time_point now) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->second.until <= now) {
      bytes_ -= it->second.answer.size();
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<std::string> AnswerTickets::keep(catalogue::JsonText& answer, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  sweep_locked(now);
  const std::size_t size = answer.size();
  // Testing size first keeps the subtraction from wrapping. With a limit of 100 and 70 kept, 30
  // more fit and 31 are refused.
  if (kept_.size() >= limits_.max_answers || size > limits_.max_bytes || bytes_ > limits_.max_bytes - size) {
    return std::nullopt;
  }
  std::string ticket = random_hex(kTicketBytes);
  bytes_ += size;
  kept_.emplace(ticket, Kept{std::move(answer), now + limits_.lifetime});
  return ticket;
}

std::optional<catalogue::JsonText> AnswerTickets::take(std::string_view ticket, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  sweep_locked(now);
  const auto it = kept_.find(ticket);
  if (it == kept_.end()) return std::nullopt;
  catalogue::JsonText answer = std::move(it->second.answer);
  // Counted on the new owner, since the entry has been moved from.
  bytes_ -= answer.size();
  kept_.erase(it);
  return answer;
}

std::size_t AnswerTickets::sweep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  sweep_locked(now);
  return kept_.size();
}

std::size_t AnswerTickets::kept_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace tolvy::shell::http
