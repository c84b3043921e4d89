/*
 * Checks the catalogue search in two stages: first as pure text work, then against a real
 * database. The grammar tests follow a typed string through parse_search_terms, which cuts it into
 * words and phrases, escape_like, which makes wildcards literal, and build_search_clause, which
 * turns the terms into LIKE conditions with their values. The matching tests send the same kind of
 * string through build_file_query and compare the files found by key. A change to the grammar
 * therefore usually needs new expectations in both halves.
 */
#include "catalogue/search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/file_query.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"

namespace tolvy::catalogue {
namespace {

SearchTerm word(std::string text) { return SearchTerm{TermKind::Word, std::move(text)}; }
SearchTerm phrase(std::string text) { return SearchTerm{TermKind::Phrase, std::move(text)}; }

struct GrammarCase {
  const char* name;
  std::string text;
  std::vector<SearchTerm> terms;
};

// The order of steps inside quotes matters: trim, remove one ".wav" in any case, then drop the
// phrase if nothing is left. Trimming first lets " kick.wav  " lose its ending, while "kick .wav"
// becomes "kick " and keeps the space. A quote that is never closed only separates words.
TEST(SearchGrammar, CutsTextIntoTerms) {
  // These spaces take several bytes in UTF-8, so a check of single bytes for ASCII blanks would
  // miss them.
  const std::string nbsp = "\u00A0";
  const std::string ideographic = "\u3000";
  const GrammarCase cases[] = {
      {"empty", "", {}},
      {"whitespace only", " \t\r\n ", {}},
      {"unicode whitespace only", nbsp + ideographic + "\u2003", {}},
      {"two words", "kick snare", {word("kick"), word("snare")}},
      {"runs of spaces", "  kick \t  snare  ", {word("kick"), word("snare")}},
      {"no-break space separates", "kick" + nbsp + "snare", {word("kick"), word("snare")}},
      {"ideographic space separates", "kick" + ideographic + "snare", {word("kick"), word("snare")}},
      {"zero-width space does not", "kick\u200Bsnare", {word("kick\u200Bsnare")}},
      {"phrase loses .WAV", "\"Kick 01.WAV\"", {phrase("Kick 01")}},
      {"word keeps .wav", "kick.wav", {word("kick.wav")}},
      {"unclosed quote", "kick \"snare hat", {word("kick"), word("snare"), word("hat")}},
      {"unclosed quote at the end", "kick\"", {word("kick")}},
      {"quotes glued to words", "a\"b\"c", {word("a"), phrase("b"), word("c")}},
      {"empty quotes", "\"\"", {}},
      {"quotes around spaces", "\"   \"", {}},
      {"quoted .wav alone", "\".wav\"", {}},
      {"quoted .WaV alone beside a word", "\".WaV\" kick", {word("kick")}},
      {"phrase keeps inner spaces", "\"kick  01\"", {phrase("kick  01")}},
      {"trim before the ending", "\" kick.wav  \"", {phrase("kick")}},
      {"unicode trim inside quotes", "\"" + nbsp + "kick" + ideographic + "\"", {phrase("kick")}},
      {"only one ending removed", "\"a.wav.wav\"", {phrase("a.wav")}},
      {"ending removal is not trimmed again", "\"kick .wav\"", {phrase("kick ")}},
      {"two phrases and a word", "\"a b\" c \"d\"", {phrase("a b"), word("c"), phrase("d")}},
      {"repeats are kept", "kick kick", {word("kick"), word("kick")}},
      {"wildcards stay literal in terms", "100% a_b \\", {word("100%"), word("a_b"), word("\\")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_search_terms(c.text), c.terms) << c.name;
  }
}

// The backslash is the escape character of the LIKE conditions, so it has to be doubled itself.
// Each input character is escaped once: a backslash and a percent sign, two characters, become
// four.
TEST(SearchGrammar, EscapesLikeWildcards) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain", "kick", "kick"},
      {"percent", "100%", "100\\%"},
      {"underscore", "a_b", "a\\_b"},
      {"one backslash becomes two", "a\\b", "a\\\\b"},
      {"backslash before percent", "\\%", "\\\\\\%"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_like(c.text), c.escaped) << c.name;
}

TEST(SearchGrammar, ClauseHasOneConditionPerPattern) {
  // An absent search and one of blanks only both give an empty clause, so the caller has no
  // condition to add.
  const auto none = build_search_clause(std::nullopt);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.params.empty());
  EXPECT_TRUE(build_search_clause(std::string("  \u00A0 ")).empty());

  const auto words = build_search_clause(std::string("100% a_b"));
  EXPECT_EQ(words.sql, "(name LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\')");
  // Each word is escaped and then wrapped in bare percent signs: "100%" becomes "100\%" and then
  // "%100\%%", where only the outer two are wildcards.
  EXPECT_EQ(words.params, (std::vector<std::string>{"%100\\%%", "%a\\_b%"}));

  // A phrase matches the name itself or the name with its ".wav" ending.
  const auto mixed = build_search_clause(std::string("kick \"Snare 1.wav\""));
  // Two terms give three conditions, as the phrase brings two patterns. Neither has outer percent
  // signs, so a phrase must equal the whole name, while a word may stand anywhere in it.
  EXPECT_EQ(mixed.sql, "(name LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\')");
  EXPECT_EQ(mixed.params, (std::vector<std::string>{"%kick%", "Snare 1", "Snare 1.wav"}));

  const auto backslash = build_search_clause(std::string("\\"));
  EXPECT_EQ(backslash.params, (std::vector<std::string>{"%\\\\%"}));
}

// The search through the real LIKE of the database, over the standard
// library whose stored names carry their extension.
class SearchMatching : public ::testing::Test {
 protected:
  SearchMatching() : conn_(test::open_memory_library()), lib_(test::make_catalogue_library(conn_)) {}

  // Returns the keys of the files found, sorted, so the expectations do not depend on the order in
  // which the query lists rows.
  std::vector<std::string> found(const std::string& search) {
    FiltersDto f;
    f.search = search;
    auto files = build_file_query(conn_, f);
    EXPECT_TRUE(files.ok()) << files.error();
    std::vector<std::string> keys;
    for (const auto& file : files.value()) keys.push_back(lib_.key_of(file.id));
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // Must stay declared before lib_: members are initialised in declaration order, and the library
  // is filled through this connection.
  db::Connection conn_;
  test::CatalogueLibrary lib_;
};

TEST_F(SearchMatching, FindsNamesByTerms) {
  using Keys = std::vector<std::string>;
  // Kept in sorted order because found() sorts its result; '2' comes before '_', so "kick2"
  // precedes "kick_b".
  const Keys all_present = {"fx", "hat", "kick", "kick2", "kick_b", "loop120", "loop128", "pad", "snare", "vox"};
  // Several rows would find more files if a wildcard slipped through unescaped: "k_c" would match
  // the "kic" of a kick, and "0%" any name with a zero. The phrase "kick 0" finds nothing because
  // neither "kick 0" nor "kick 0.wav" is a whole name.
  struct Case {
    const char* name;
    std::string search;
    Keys keys;
  } cases[] = {
      {"word in any ASCII case", "KICK", {"kick", "kick2", "kick_b"}},
      {"either of two words", "snare vocal", {"snare", "vox"}},
      {"phrase matches the name with its ending", "\"Kick 01\"", {"kick", "kick2"}},
      {"phrase with the ending typed", "\"kick 01.WAV\"", {"kick", "kick2"}},
      {"phrase against an upper-case ending", "\"loop 120\"", {"loop120"}},
      {"phrase is the whole name, not a prefix", "\"kick 0\"", {}},
      {"phrase typed with the full file name", "\"Snare_Tight.wav\"", {"snare"}},
      {"word with an extension is literal", "tight.wav", {"snare"}},
      {"percent matches itself", "0%", {"hat"}},
      {"percent alone", "%", {"hat"}},
      {"underscore matches itself", "k_c", {}},
      {"underscore in a name", "e_t", {"snare"}},
      {"backslash matches itself", "a\\b", {"fx"}},
      {"no term: every present file", " \u3000 ", all_present},
      {"quoted ending alone: every present file", "\".wav\"", all_present},
      {"folders are not searched", "Drums", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.search), c.keys) << c.name;
}

}  // namespace
}  // namespace tolvy::catalogue
