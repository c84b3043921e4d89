/*
 * Turns the search field's text into one parenthesised OR condition with its LIKE patterns. The
 * text is first cut at double quotes into words and phrases, then the terms are walked twice, once
 * for the placeholders and once for the patterns. Both walks must yield the same number per term,
 * one for a word and two for a phrase, or the values would bind to the wrong placeholders.
 */
#include "catalogue/search.h"

#include "util/unicode.h"

namespace tolvy::catalogue {
namespace {

constexpr char kQuote = '"';
constexpr std::string_view kWavEnding = ".wav";
// One condition per pattern; the escape character is a single backslash.
constexpr std::string_view kLikeCondition = "name LIKE ? ESCAPE '\\'";
constexpr std::string_view kOr = " OR ";

bool ends_with_wav(std::string_view s) {
  // Without this length test the subtraction below would wrap around for a text shorter than the
  // ending.
  if (s.size() < kWavEnding.size()) return false;
  const std::string_view tail = s.substr(s.size() - kWavEnding.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWavEnding[i]) return false;
  }
  return true;
}

// Number of LIKE patterns a term contributes.
std::size_t pattern_count(const SearchTerm& term) { return term.kind == TermKind::Phrase ? 2 : 1; }

}  // namespace

void split_search_words(std::string_view piece, std::vector<SearchTerm>& terms) {
  for (std::string_view word : unicode::split_white_space(piece)) {
    terms.push_back(SearchTerm{TermKind::Word, std::string(word)});
  }
}

std::vector<SearchTerm> parse_search_terms(std::string_view text) {
  std::vector<SearchTerm> terms;
  std::string_view rest = unicode::trim_white_space(text);
  while (!rest.empty()) {
    const std::size_t open = rest.find(kQuote);
    if (open == std::string_view::npos) {
      split_search_words(rest, terms);
      break;
    }
    // Text before the quote is plain words, so kick"big room" gives the word kick and then the
    // phrase.
    split_search_words(rest.substr(0, open), terms);
    const std::size_t close = rest.find(kQuote, open + 1);
    if (close == std::string_view::npos) {
      // An unclosed quote is dropped; what follows it is plain words.
      split_search_words(rest.substr(open + 1), terms);
      break;
    }
    std::string_view phrase = unicode::trim_white_space(rest.substr(open + 1, close - open - 1));
    // Dropping the ending lets "Kick.WAV" and "Kick" give the same two patterns, Kick and
    // Kick.wav, since build_like_params adds the ending back.
    if (ends_with_wav(phrase)) phrase.remove_suffix(kWavEnding.size());
    // Empty quotes, or quotes around nothing but the ending, add no term.
    if (!phrase.empty()) terms.push_back(SearchTerm{TermKind::Phrase, std::string(phrase)});
    rest = rest.substr(close + 1);
  }
  return terms;
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    // The backslash must be escaped too, as it is the ESCAPE character of the condition: 50%_a
    // becomes 50\%\_a.
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> build_like_params(const std::vector<SearchTerm>& terms) {
  std::vector<std::string> params;
  params.reserve(terms.size() * 2);
  for (const auto& term : terms) {
    if (term.kind == TermKind::Word) {
      params.push_back("%" + escape_like(term.text) + "%");
    } else {
      std::string whole = escape_like(term.text);
      // A phrase has no surrounding %, so it must match the whole name. The copy is pushed before
      // the move below empties the string.
      params.push_back(whole);
      params.push_back(std::move(whole) + std::string(kWavEnding));
    }
  }
  return params;
}

SearchClause build_search_clause(const std::optional<std::string>& text) {
  SearchClause clause;
  if (!text) return clause;
  const std::vector<SearchTerm> terms = parse_search_terms(*text);
  if (terms.empty()) return clause;
  clause.sql = "(";
  bool first = true;
  for (const auto& term : terms) {
    // One placeholder per pattern: a word followed by a phrase gives three conditions, matching
    // the three strings of build_like_params.
    for (std::size_t i = 0; i < pattern_count(term); ++i) {
      if (!first) clause.sql += kOr;
      clause.sql += kLikeCondition;
      first = false;
    }
  }
  clause.sql += ")";
  clause.params = build_like_params(terms);
  return clause;
}

}  // namespace tolvy::catalogue
