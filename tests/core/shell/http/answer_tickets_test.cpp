// The store of large answers the page fetches once: an answer is handed
// over by its own ticket alone and only once, is forgotten after its
// lifetime, and the bytes and answers kept at once stay within the bound,
// with a refused answer left whole for the caller. Time is passed in.
#include "shell/http/answer_tickets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace tolvy::shell::http {
namespace {

using Clock = AnswerTickets::Clock;
using namespace std::chrono_literals;

const Clock::time_point kStart = Clock::time_point() + 1000h;

catalogue::JsonText text_of(const std::string& s) { return catalogue::JsonText(std::string(s)); }

TEST(AnswerTickets, HandsAnAnswerOverOnceByItsTicket) {
  AnswerTickets tickets;
  const std::string body = "[\"é ✓ \\\" 🥁\"," + std::string(5000, '7') + "]";
  catalogue::JsonText answer = text_of(body);
  const auto ticket = tickets.keep(answer, kStart);
  ASSERT_TRUE(ticket.has_value());
  EXPECT_EQ(tickets.kept_bytes(), body.size());

  auto first = tickets.take(*ticket, kStart + 1s);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(*first == body);
  EXPECT_FALSE(tickets.take(*ticket, kStart + 1s).has_value()) << "an answer is served once";
  EXPECT_EQ(tickets.kept_bytes(), 0u);
}

TEST(AnswerTickets, ATicketIsLongRandomHexAndNeverRepeats) {
  AnswerTickets tickets;
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    catalogue::JsonText answer = text_of("1");
    const auto ticket = tickets.keep(answer, kStart);
    ASSERT_TRUE(ticket.has_value());
    ASSERT_EQ(ticket->size(), 64u) << *ticket;
    for (char c : *ticket) ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << *ticket;
    EXPECT_TRUE(seen.insert(*ticket).second);
    tickets.take(*ticket, kStart);
  }
}

TEST(AnswerTickets, OnlyTheWholeTicketOpensItsAnswer) {
  AnswerTickets tickets;
  catalogue::JsonText answer = text_of("[1,2,3]");
  const std::string ticket = *tickets.keep(answer, kStart);
  std::string flipped = ticket;
  flipped[17] = flipped[17] == 'a' ? 'b' : 'a';
  std::string upper = ticket;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool has_letter = upper != ticket;
  struct Case {
    const char* name;
    std::string ticket;
  };
  std::vector<Case> cases = {
      {"one digit changed", flipped},
      {"all but the last digit", ticket.substr(0, 63)},
      {"one digit more", ticket + "0"},
      {"empty", ""},
      {"the path around it", "answer/" + ticket},
  };
  if (has_letter) cases.push_back({"in capitals", upper});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(tickets.take(c.ticket, kStart).has_value());
  }
  // Wrong guesses do not spend the answer.
  auto kept = tickets.take(ticket, kStart);
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(*kept == "[1,2,3]");
}

TEST(AnswerTickets, AnAnswerNobodyFetchedIsForgottenAfterItsLifetime) {
  AnswerTickets tickets(AnswerTickets::Limits{1000, 8, 30s});
  catalogue::JsonText early = text_of("\"early\"");
  catalogue::JsonText late = text_of("\"late\"");
  const std::string a = *tickets.keep(early, kStart);
  const std::string b = *tickets.keep(late, kStart + 20s);
  EXPECT_EQ(tickets.sweep(kStart + 29s), 2u);
  // Past the first one's lifetime: it is gone, with its bytes.
  EXPECT_EQ(tickets.sweep(kStart + 30s), 1u);
  EXPECT_EQ(tickets.kept_bytes(), std::string("\"late\"").size());
  EXPECT_FALSE(tickets.take(a, kStart + 30s).has_value());
  // A fetch after the lifetime is refused even before any sweep.
  EXPECT_FALSE(tickets.take(b, kStart + 50s).has_value());
  EXPECT_EQ(tickets.kept_bytes(), 0u);
}

TEST(AnswerTickets, KeepsNoMoreThanTheBoundAndLeavesARefusedAnswerWhole) {
  AnswerTickets tickets(AnswerTickets::Limits{100, 3, 30s});
  struct Step {
    const char* name;
    std::size_t bytes;
    Clock::duration at;
    bool kept;
  };
  // 60 and 40 fill the bytes exactly and a byte more is refused; after the
  // lifetime the room is back, but never for an answer past the bound alone.
  const std::vector<Step> steps = {
      {"first", 60, 0s, true},       {"past the bytes", 41, 0s, false}, {"to the brim", 40, 0s, true},
      {"one byte more", 1, 0s, false}, {"larger than all", 101, 31s, false},
  };
  std::vector<std::string> kept;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::string body(s.bytes, 'x');
    catalogue::JsonText answer = text_of(body);
    const auto ticket = tickets.keep(answer, kStart + s.at);
    EXPECT_EQ(ticket.has_value(), s.kept);
    if (ticket) {
      kept.push_back(*ticket);
      EXPECT_TRUE(answer.empty());
    } else {
      EXPECT_TRUE(answer == body) << "a refused answer stays the caller's, whole";
    }
  }
  EXPECT_EQ(tickets.kept_bytes(), 0u) << "the step at 31 s swept the rest";

  // The count: three small answers fit, a fourth does not until one is fetched.
  std::vector<std::string> small;
  for (int i = 0; i < 3; ++i) {
    catalogue::JsonText answer = text_of("1");
    small.push_back(*tickets.keep(answer, kStart + 40s));
  }
  catalogue::JsonText fourth = text_of("2");
  EXPECT_FALSE(tickets.keep(fourth, kStart + 40s).has_value());
  ASSERT_TRUE(tickets.take(small[0], kStart + 40s).has_value());
  EXPECT_TRUE(tickets.keep(fourth, kStart + 40s).has_value());
}

}  // namespace
}  // namespace tolvy::shell::http
