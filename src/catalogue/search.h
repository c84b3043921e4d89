// The name search: the search field's text cut into words and quoted phrases,
// and the one SQL condition over `files.name` that keeps a file when any term
// matches. Matching is the database's LIKE (ASCII letters in any case); the
// three LIKE wildcards and the escape character always match themselves.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvy::catalogue {

enum class TermKind {
  Word,    // unquoted: the name contains it
  Phrase,  // quoted: the name is it, with or without a ".wav" ending
};

struct SearchTerm {
  TermKind kind = TermKind::Word;
  std::string text;
  bool operator==(const SearchTerm&) const = default;
};

// The clause text, "(" ... ")" of LIKE conditions joined with " OR ", and its
// text parameters in placeholder order. Both empty when there is no term.
struct SearchClause {
  std::string sql;
  std::vector<std::string> params;
  bool empty() const { return sql.empty(); }
};

// The terms of a search text, in text order; none for no text, an empty text
// or whitespace only. Never fails: unclosed quotes read as plain words.
std::vector<SearchTerm> parse_search_terms(std::string_view text);

// The condition for a search text; empty when it yields no term.
SearchClause build_search_clause(const std::optional<std::string>& text);

// Appends one Word per run of non-whitespace in `piece`.
void split_search_words(std::string_view piece, std::vector<SearchTerm>& terms);

// The LIKE patterns of the terms, in placeholder order: "%word%" for a word;
// for a phrase the phrase itself and the phrase followed by ".wav", since a
// stored name carries its extension.
std::vector<std::string> build_like_params(const std::vector<SearchTerm>& terms);

// `text` with every "\", "%" and "_" prefixed by "\" (backslashes first).
std::string escape_like(std::string_view text);

}  // namespace tolvy::catalogue
