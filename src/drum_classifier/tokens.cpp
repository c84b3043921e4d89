/*
 * Turns text into lower-case ASCII tokens and looks for phrases among them. tokenize_words cuts
 * the text into runs of letters and digits, and boundary_after decides where a run splits further.
 * The phrase search slides each phrase along the tokens and accepts a plural ending on each word.
 * Comparison is by exact bytes, so words and phrases tokenised in advance must already be lower
 * case.
 */
#include "drum_classifier/tokens.h"

#include <algorithm>

namespace tolvy::drum_classifier {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_word_byte(char c) { return is_digit(c) || is_upper(c) || is_lower(c); }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a token boundary falls between run[k] and run[k + 1] of one run of
// ASCII letters and digits.
bool boundary_after(std::string_view run, std::size_t k, bool glue_single_capital) {
  // Needs k + 1 < run.size(); tokenize_words keeps to this by asking only from its second byte on,
  // with k - 1.
  const char a = run[k];
  const char b = run[k + 1];
  if (is_digit(a) != is_digit(b)) return true;
  if (is_lower(a) && is_upper(b)) {
    const bool single_lower = k == 0 || !is_lower(run[k - 1]);
    const bool upper_run = k + 2 < run.size() && is_upper(run[k + 2]);
    return !(single_lower && upper_run);  // "cHH" stays one word
  }
  // The last capital belongs to the word after it: "BDKick" splits at k = 1, before the K, because
  // an "i" follows.
  if (is_upper(a) && is_upper(b) && k + 2 < run.size() && is_lower(run[k + 2])) {
    const bool single_capital = k == 0 || !is_upper(run[k - 1]);
    return !(glue_single_capital && single_capital);  // "CHat" stays "chat" with glue
  }
  return false;
}

}  // namespace

Tokens tokenize_words(std::string_view text, bool glue_single_capital) {
  Tokens tokens;
  std::size_t i = 0;
  // Bytes, not characters: every byte of a non-ASCII character (or of an
  // ill-formed sequence) is >= 0x80 and separates, as the character would.
  while (i < text.size()) {
    if (!is_word_byte(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_word_byte(text[j])) ++j;
    const std::string_view run = text.substr(i, j - i);
    std::string current;
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (k > 0 && boundary_after(run, k - 1, glue_single_capital)) {
        tokens.push_back(std::move(current));
        current.clear();
      }
      current.push_back(to_lower(run[k]));
    }
    // A run holds at least one byte, so this last token is never empty.
    tokens.push_back(std::move(current));
    i = j;
  }
  return tokens;
}

bool matches_word_or_plural(std::string_view token, std::string_view word) {
  if (!token.starts_with(word)) return false;
  const auto rest = token.substr(word.size());
  // For the word "hat", "hats" leaves "s" and matches, while "hatch" leaves "ch" and does not.
  return rest.empty() || rest == "s" || rest == "es";
}

bool contains_any_phrase(const Tokens& tokens, std::span<const Tokens> phrases) {
  for (const Tokens& phrase : phrases) {
    // An empty phrase, as text without ASCII letters or digits gives, would otherwise match at
    // once.
    if (phrase.empty() || phrase.size() > tokens.size()) continue;
    for (std::size_t start = 0; start + phrase.size() <= tokens.size(); ++start) {
      bool all = true;
      for (std::size_t k = 0; k < phrase.size() && all; ++k) {
        all = matches_word_or_plural(tokens[start + k], phrase[k]);
      }
      if (all) return true;
    }
  }
  return false;
}

bool contains_any_phrase(const Tokens& tokens, std::span<const std::string_view> phrases) {
  std::vector<Tokens> tokenised;
  tokenised.reserve(phrases.size());
  for (const auto phrase : phrases) tokenised.push_back(tokenize_words(phrase, false));
  return contains_any_phrase(tokens, std::span<const Tokens>(tokenised));
}

}  // namespace tolvy::drum_classifier
