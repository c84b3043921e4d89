/*
 * Pins how a sample's path is turned into a drum category, from splitting words to the final
 * choice. Each path component becomes lower-case tokens, keyword and hat rules turn tokens into
 * scored candidates, and the best file and best folder evidence of a category are added together.
 * The winner must reach a minimum score and lead the runner-up by a margin, otherwise the answer
 * is none. The tables run whole paths through the classifier, while the later tests take the
 * tokenizer, hat spans, component scoring and summing one at a time, so a failing row can be
 * traced to its stage. Scores are compared as exact doubles, so the order of arithmetic is part of
 * the tested behaviour.
 */
#include "drum_classifier/path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drum_classifier/category.h"
#include "drum_classifier/tokens.h"
#include "support/random_paths.h"

namespace tolvy::drum_classifier {
namespace {

// The category whose stored code is `code` (none for "none"), as readers of
// stored codes match them; nothing for any other text.
std::optional<DrumCategory> drum_category_from_code(std::string_view code) {
  // The comparison is exact, so "BD" does not match "bd".
  for (const DrumCategory c : kDrumCategories)
    if (drum_category_code(c) == code) return c;
  // The code "none" is a valid stored answer and must stay apart from an unknown text, which gives
  // an empty optional.
  if (code == drum_category_code(DrumCategory::none)) return DrumCategory::none;
  return std::nullopt;
}

using C = DrumCategory;

// One table row: the label is printed on failure, and the expected category is none both for weak
// evidence and for a tie.
struct PathCase {
  const char* name;
  std::string path;
  DrumCategory expected;
};

// Roughly one rule per row. "Hat One Shot.wav" shows how tight the numbers are: 0.3 for the hat
// plus the 0.15 bonus gives slightly less than 0.45 in binary floating point, so the path stays
// unclassified, while "Open.wav" sits exactly on 0.45 and passes. Changing a weight, or the order
// in which bonuses are added, can flip such rows.
TEST(ClassifyDrumPath, NamedCases) {
  const std::vector<PathCase> cases = {
      {"kick with a number", "Kick 01.wav", C::bd},
      {"any extension is removed", "Kick.WAV", C::bd},
      {"equal scores are ambiguous", "Snare Kick.wav", C::none},
      {"snare removes a clap of no higher score", "Clap Snare.wav", C::sd},
      {"two bd keywords count once", "BD_Kick.wav", C::bd},
      {"file, folder and drum-folder bonus", "Drums/Kicks/Kick_Hard.wav", C::bd},
      {"hat folder with closed child", "Hats/Closed/01.wav", C::ch},
      {"hat folder open vs hat in the name", "Hats/Open/Hat 1.wav", C::none},
      {"qualified hat consumes its words", "HiHat Open 02.wav", C::oh},
      {"closed before hh", "Closed HH.wav", C::ch},
      {"cl before hat", "Cl Hat.wav", C::ch},
      {"hip hop is no qualifier", "Hip Hop Hat.wav", C::none},
      {"hat alone is too weak", "Hat.wav", C::none},
      {"0.3 + 0.15 stays below 0.45", "Hat One Shot.wav", C::none},
      {"single capital glued: OHat", "OHat.wav", C::oh},
      {"single capital glued: CHat", "CHat 3.wav", C::ch},
      {"false friend and no fragment", "Chatter.wav", C::none},
      {"kick fragment", "Kicker.wav", C::bd},
      {"excluded word sidekick", "Sidekick.wav", C::none},
      {"excluded word custom", "Custom.wav", C::none},
      {"generic perc dropped next to a snare", "Perc Snare.wav", C::sd},
      {"perc kept next to a specific percussion word", "Perc Shaker.wav", C::pr},
      {"generic cymbal dropped next to a ride", "Ride Cymbal.wav", C::rd},
      {"ride dropped next to a crash", "Crash Ride.wav", C::cy},
      {"ride removes bell", "Ride Bell.wav", C::rd},
      {"synth removes bell", "Synth Bell.wav", C::none},
      {"vocal removes oh", "Vocal Oh.wav", C::none},
      {"vox removes ch", "Vox CH.wav", C::none},
      {"808 bonus", "808 Kick.wav", C::bd},
      {"loop word in the name", "Drum Loop 120.wav", C::none},
      {"loop word in the nearest folder", "Kicks/Loops/Kick 1.wav", C::none},
      {"fx folder", "FX/Riser 01.wav", C::none},
      {"sounds fx folder is a kit folder", "Sounds FX/Kick.wav", C::bd},
      {"open exactly at the threshold", "Open.wav", C::oh},
      {"open with drum-folder bonus", "Drums/Open.wav", C::oh},
      {"open never scores as a folder", "Open/01.wav", C::none},
      {"fourth folder is not scored", "Kicks/a/b/c/x.wav", C::none},
      {"empty path", "", C::none},
      {"extension only", ".wav", C::none},
      {"no letters or digits", "__/--- (!).wav", C::none},
  };
  for (const auto& c : cases) {
    // Comparing the codes instead of the enum values makes a failure print readable text such as
    // "bd" rather than a raw byte.
    EXPECT_EQ(drum_category_code(classify_drum_path(c.path)), drum_category_code(c.expected)) << c.name << ": " << c.path;
  }
}

// Rows where a boundary, a tie or the order of the rules decides.
TEST(ClassifyDrumPath, BoundariesAndTies) {
  // The first two rows depend on rounding. In doubles 0.7 - 0.6 is slightly below 0.1, so kick
  // does not beat tom, while 0.55 - 0.45 is slightly above 0.1, so the closed hat folder beats the
  // open name. Distance between a qualifier and a hat counts the tokens between them: "Closed Big
  // Fat Hat" has two and still qualifies, one more word breaks the link. Depth limits differ by
  // kind of evidence: 808 counts up to the third folder, loop and fx words up to the second, and
  // the drum-folder and one-shot bonuses still apply from the fourth.
  const std::vector<PathCase> cases = {
      // Margin and threshold in plain double arithmetic.
      {"0.7 - 0.6 falls just short of the margin", "Kick Tom.wav", C::none},
      {"0.55 - 0.45 just reaches the margin", "Hats/Closed/Open.wav", C::ch},
      {"folder evidence alone at 0.45", "Kicks/01.wav", C::bd},
      {"second folder alone is too weak", "Kicks/Hard/01.wav", C::none},
      {"drum-folder bonus is not enough for the second folder", "Drums/Kicks/Hard/01.wav", C::none},
      {"both bonuses lift the second folder", "Kicks/One Shots/01.wav", C::bd},
      {"fragment + one-shot bonus stays below 0.45", "Kik Shot.wav", C::none},
      {"808 lifts the fragment over the threshold", "808 Kik Shot.wav", C::bd},
      {"808 in the third folder counts", "808/a/b/Kik Shot.wav", C::bd},
      {"808 in the fourth folder does not", "808/a/b/c/Kik Shot.wav", C::none},
      {"drum-folder bonus from any depth", "Drums/a/b/c/Kik Shot.wav", C::bd},
      {"one-shot bonus from any depth", "One Shots/a/b/c/Kik.wav", C::bd},
      {"kick over a snare folder", "Snares/Kick.wav", C::bd},
      {"snare name over a kick folder", "Kick/Snare.wav", C::sd},

      // Loop and fx context only from the name and the two nearest folders.
      {"loop in the third folder does not count", "Loops/a/b/Kick.wav", C::bd},
      {"loop in the second folder counts", "Loops/b/Kick.wav", C::none},
      {"fx in the third folder does not count", "FX/a/b/Kick.wav", C::bd},
      {"fx word in the name is never exempt", "Sounds FX/Kick FX.wav", C::none},
      {"sounds and fx folder", "Drum Sounds and FX/Kick.wav", C::bd},
      {"effects plural", "Effects/Kick.wav", C::none},
      {"fill is a loop word", "Snare Fill.wav", C::none},

      // Hat qualifiers and hat folders.
      {"closed at distance 2", "Closed Big Fat Hat.wav", C::ch},
      {"closed at distance 3 is too far", "Closed Big Fat Dirty Hat.wav", C::none},
      {"op at distance 3", "Op a b c Hat.wav", C::oh},
      {"op at distance 4 is too far", "Op a b c d Hat.wav", C::none},
      {"cl at any distance", "Hat a b c d e Cl.wav", C::ch},
      {"hop qualifies unless after hip or trip", "Hop Hat.wav", C::oh},
      {"trip hop is no qualifier", "Trip Hop Hat.wav", C::none},
      {"token ending in hho qualifies", "Hat Xhho.wav", C::oh},
      {"closer qualifier wins: closed first", "Closed Hat Open.wav", C::ch},
      {"equal distance, earlier first: open first", "Open Hat Closed.wav", C::oh},
      {"hat folder one level farther", "Drum Hits/Hats/Open/a/x.wav", C::oh},
      {"hat folder two levels farther", "Drum Hits/Hats/Open/a/b/x.wav", C::oh},
      {"hat folder three levels farther is ignored", "Drum Hits/Hats/Open/a/b/c/x.wav", C::none},
      {"weak hat inside a token with bonuses", "Drum Hits/Hatstand.wav", C::ch},
      {"weak hat skips false friends", "Drum Hits/That.wav", C::none},

      // Fragments.
      {"fragment rules of two categories cancel", "Snarekick.wav", C::none},
      {"next token after a cancelled one", "Snarekick Kicker.wav", C::bd},
      {"an uncovered occurrence still counts", "Sidekickkick.wav", C::bd},
      {"excluded kickstart", "Kickstart.wav", C::none},
      {"excluded tomm", "Tommy.wav", C::none},
      {"fragments only without file evidence", "Kicker Hat.wav", C::none},
      {"same-category later rule does not cancel", "One Shots/Kikbd.wav", C::bd},

      // Corrections.
      {"snare folder does not remove a clap", "Snare/Clap.wav", C::cl},
      {"snare name removes a clap folder", "Clap/Snare.wav", C::sd},
      {"perc with kick and shaker keeps pr: ambiguous", "Perc Kick Shaker.wav", C::none},
      {"perc with kick drops pr", "Perc Kick.wav", C::bd},
      {"ride with a generic cym", "Ride Cym.wav", C::rd},
      {"ride folder does not remove a crash", "Ride/Crash.wav", C::cy},
      {"bell alone is percussion", "Bell.wav", C::pr},
      {"pad removes bell", "Pad Bell.wav", C::none},
      {"stab removes oh", "Stab Oh.wav", C::none},
      {"oh alone", "Oh.wav", C::oh},

      // Keyword matching.
      {"rim shot before rim", "Rim Shot.wav", C::rm},
      {"floor tom", "Floor Tom.wav", C::tm},
      {"plural keyword", "Toms.wav", C::tm},
      {"es plural", "Crashes.wav", C::cy},
      {"camel case splits", "KickDrum.wav", C::bd},
      {"acronym then word", "BDKick.wav", C::bd},
      {"digits split from letters", "kick808.wav", C::bd},

      // Path shapes.
      {"backslashes", "Drums\\Kicks\\Kick_Hard.wav", C::bd},
      {"doubled separators are dropped", "Kicks//01.wav", C::bd},
      {"a dot in the stem", "kick.tar.wav", C::bd},
      {"non-ASCII letter splits a word", "K\xC3\xAD" "ck.wav", C::none},
      {"invalid bytes separate", "\xFF\xFEKick.wav", C::bd},
  };
  // EXPECT keeps the loop going, so one run reports every row that a changed weight or rule has
  // moved.
  for (const auto& c : cases) {
    EXPECT_EQ(drum_category_code(classify_drum_path(c.path)), drum_category_code(c.expected)) << c.name << ": " << c.path;
  }
}

// The glue flag decides whether a single capital joins the capitalised word after it: "CHat"
// becomes "chat" with it and "c", "hat" without it. The glued form is what lets a name like "OHat"
// be seen as one hat word.
struct TokenCase {
  const char* name;
  std::string text;
  bool glue;
  Tokens expected;
};

// In a run of capitals followed by lower case, the last capital starts the next word: "ABCdef"
// splits into "ab" and "cdef". A single lower-case letter before a run of capitals stays attached,
// so "cHH" is one token, but before a capitalised word it stands alone, as in "xHat". Letters and
// digits always part in these rows.
TEST(TokenizeWords, CaseAndDigitBoundaries) {
  // The literals with bytes above ASCII are split in two because a hex escape takes as many hex
  // digits as follow; without the break, the "b" and "e" of "ber" would be read as part of the
  // escape.
  const std::vector<TokenCase> cases = {
      {"camel case", "KickDrum", true, {"kick", "drum"}},
      {"single lower before capitals", "cHH", true, {"chh"}},
      {"single lower before a capitalised word", "xHat", true, {"x", "hat"}},
      {"acronym then word", "BDKick", true, {"bd", "kick"}},
      {"glued single capital", "CHat", true, {"chat"}},
      {"unglued single capital", "CHat", false, {"c", "hat"}},
      {"glued OHat", "OHat", true, {"ohat"}},
      {"glued HHat", "HHat", true, {"hhat"}},
      {"letters to digits", "kick808", true, {"kick", "808"}},
      {"digits to letters", "808Kick", true, {"808", "kick"}},
      {"separators", "Kick_01-Hard (2).x", true, {"kick", "01", "hard", "2", "x"}},
      {"all caps", "KICK", true, {"kick"}},
      {"longer acronym", "ABCdef", true, {"ab", "cdef"}},
      {"lower then capital pair, glued", "aBCd", true, {"abcd"}},
      {"lower then capital pair, unglued", "aBCd", false, {"ab", "cd"}},
      {"non-ASCII separates", "Kick\xC3\x9C" "ber", true, {"kick", "ber"}},
      {"empty", "", true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_words(c.text, c.glue), c.expected) << c.name;
}

TEST(TokenizeWords, WordsAndPhrases) {
  // The accepted endings are nothing, "s" or "es", added to the whole word. That makes "hates"
  // count as a plural of "hat", while "hatss" and "that" fail.
  EXPECT_TRUE(matches_word_or_plural("hat", "hat"));
  EXPECT_TRUE(matches_word_or_plural("hats", "hat"));
  EXPECT_TRUE(matches_word_or_plural("hates", "hat"));
  EXPECT_FALSE(matches_word_or_plural("hatss", "hat"));
  EXPECT_FALSE(matches_word_or_plural("ha", "hat"));
  EXPECT_FALSE(matches_word_or_plural("that", "hat"));

  // A phrase is matched against neighbouring tokens in the same order, and its last word may be
  // plural: "one", "shots" satisfies "one shot", while "shot", "one" does not.
  const std::string_view phrases[] = {"one shot", "hit"};
  EXPECT_TRUE(contains_any_phrase(Tokens{"kick", "one", "shots"}, phrases));
  EXPECT_TRUE(contains_any_phrase(Tokens{"hits"}, phrases));
  EXPECT_FALSE(contains_any_phrase(Tokens{"shot", "one"}, phrases));
  EXPECT_FALSE(contains_any_phrase(Tokens{}, phrases));
}

TEST(FindHatSpans, SpansInTokenOrder) {
  // Spans are half open, so {0, 2} covers tokens 0 and 1. "hi hat" gives two overlapping spans,
  // the pair and the bare hat, and it is left to later steps to choose between them.
  EXPECT_EQ(find_hat_spans({"hi", "hat"}), (std::vector<TokenSpan>{{0, 2}, {1, 2}}));
  // The plural "hats" is found on its own but not as a pair with "hi", so a single span remains.
  EXPECT_EQ(find_hat_spans({"hi", "hats"}), (std::vector<TokenSpan>{{1, 2}}));
  // The unrelated "x" at index 1 produces no span but keeps its index, so the spans still refer to
  // positions in the full token list.
  EXPECT_EQ(find_hat_spans({"hihats", "x", "hatz", "hh"}), (std::vector<TokenSpan>{{0, 1}, {2, 3}, {3, 4}}));
  // "hatz" is a hat word but takes no plural ending, and "chat" is not a hat despite containing
  // the letters.
  EXPECT_EQ(find_hat_spans({"hatzs", "chat"}), std::vector<TokenSpan>{});
}

// The second argument says whether the tokens come from a folder, and the third scales the score.
// Expected scores are written as the same products the code should form, because EXPECT_EQ on
// doubles allows no rounding difference.
TEST(ScorePathComponent, WeightsAndConsumedTokens) {
  // A folder keyword scores weight x folder weight.
  auto c = score_path_component({"kicks"}, true, 0.75);
  ASSERT_EQ(c.size(), 1u);
  // The folder weight 0.45 scaled by 0.75 gives 0.3375, which is below the 0.45 a path needs when
  // this is its only evidence.
  EXPECT_EQ(c[0].score, 0.75 * 0.45);
  EXPECT_EQ(c[0].text, "kick");
  EXPECT_TRUE(c[0].from_folder);

  // Rules with folder weight 0 never score in a folder.
  EXPECT_TRUE(score_path_component({"open"}, true, 1.0).empty());

  // The longer rule takes its tokens first.
  c = score_path_component({"rim", "shot"}, false, 1.0);
  // A single candidate proves that the tokens were consumed: the shorter "rim" rule does not
  // report the same word a second time.
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].text, "rim shot");
  EXPECT_EQ(c[0].score, 0.6);

  // A qualified hat comes first and consumes the qualifier.
  c = score_path_component({"hi", "hat", "open", "kick"}, false, 1.0);
  // Two candidates, not three: "open" was used up as the qualifier and must not also score as a
  // keyword of its own.
  ASSERT_EQ(c.size(), 2u);
  // A qualified hat is built from several words, so it carries no keyword text; code that reads
  // the text has to allow for the empty optional.
  EXPECT_FALSE(c[0].text.has_value());
  EXPECT_EQ(c[0].category, C::oh);
  EXPECT_EQ(c[0].score, 0.7);
  EXPECT_EQ(c[1].text, "kick");

  // In a folder the qualified hat scores weight x 0.45.
  c = score_path_component({"closed", "hats"}, true, 0.5);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].category, C::ch);
  // 0.5 times 0.45 gives 0.225, so a folder qualifier gets the reduced folder weight and not the
  // 0.7 seen for a file name.
  EXPECT_EQ(c[0].score, 0.5 * 0.45);

  // Every window of a rule matches; the sort is by start then priority.
  c = score_path_component({"kick", "snare", "kick"}, false, 1.0);
  // Repeated words are not merged here, so both kicks stay as separate candidates. Counting a
  // category once happens later, when the best file and folder evidence are picked.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].text, "kick");
  EXPECT_EQ(c[1].text, "snare");
  EXPECT_EQ(c[2].text, "kick");
}

TEST(SumCandidateScores, BestFilePlusBestFolder) {
  // Each entry pairs a category with its best file candidate and its best folder candidate, and a
  // missing side adds nothing. For the hat entry the sum is 0.3 + 0.55, which is 0.85.
  const std::vector<CategoryEvidence> evidence = {
      {C::sd, DrumCandidate{"snare", 0.7, C::sd, false}, std::nullopt},
      {C::bd, std::nullopt, DrumCandidate{"kick", 0.45, C::bd, true}},
      {C::ch, DrumCandidate{"hat", 0.3, C::ch, false}, DrumCandidate{std::nullopt, 0.55, C::ch, true}},
  };
  const auto scores = sum_candidate_scores(evidence);
  ASSERT_EQ(scores.size(), 3u);
  // The result keeps the order of the input, neither sorted by score nor by enum value, although
  // the last entry scores highest.
  EXPECT_EQ(scores[0], (std::pair<DrumCategory, double>{C::sd, 0.7}));
  EXPECT_EQ(scores[1], (std::pair<DrumCategory, double>{C::bd, 0.45}));
  EXPECT_EQ(scores[2], (std::pair<DrumCategory, double>{C::ch, 0.3 + 0.55}));
}

// Arbitrary bytes never crash and always give none or one of the ten drums.
TEST(ClassifyDrumPath, ArbitraryBytesGiveAValidAnswer) {
  // The alphabet mixes letters from the keywords, digits, both kinds of separator and bytes that
  // are not valid UTF-8 on their own, so odd splits and broken sequences reach the tokenizer.
  for (const std::string& path : test::random_paths("KickSnareHatOpenClosedLoopFX808/\\._- \xFF\xC3\xE2", 32)) {
    // The cast exposes the raw byte, so a value between 10 and 254, which has no category, would
    // be caught.
    const auto v = static_cast<std::uint8_t>(classify_drum_path(path));
    EXPECT_TRUE(v < 10 || v == 255) << path;
  }
}

// The numeric values and the codes must stay in step. Index v of the code list is compared with
// the category whose value is v, so inserting or reordering an enumerator fails here.
TEST(DrumCategory, CodesValuesAndPriority) {
  EXPECT_EQ(kClassifierVersion, 2);
  EXPECT_EQ(sizeof(DrumCategory), 1u);
  const char* codes[] = {"bd", "sd", "ch", "oh", "cl", "cy", "rd", "rm", "tm", "pr"};
  for (std::uint8_t v = 0; v < 10; ++v) {
    const auto c = static_cast<DrumCategory>(v);
    EXPECT_EQ(drum_category_code(c), codes[v]);
    // The way back is checked as well, since two categories sharing a code would read back as the
    // earlier match.
    EXPECT_EQ(drum_category_from_code(codes[v]), c);
  }
  EXPECT_EQ(static_cast<int>(DrumCategory::none), 255);
  EXPECT_EQ(drum_category_code(DrumCategory::none), "none");
  EXPECT_EQ(drum_category_from_code("none"), DrumCategory::none);
  // An unknown text gives an empty optional, so a reader can tell it from a stored "none".
  EXPECT_EQ(drum_category_from_code("synth"), std::nullopt);
  EXPECT_EQ(drum_category_from_code("BD"), std::nullopt);
  // bd, sd, ch, oh, cl, rm, tm, rd, cy, pr
  EXPECT_LT(drum_priority(C::rm), drum_priority(C::tm));
  // Lower means earlier. Priority is not the numeric order of the enum: cy has value 5 and rd has
  // 6, yet rd comes first here, so the two must not be used for one another.
  EXPECT_LT(drum_priority(C::tm), drum_priority(C::rd));
  EXPECT_LT(drum_priority(C::rd), drum_priority(C::cy));
  EXPECT_LT(drum_priority(C::cy), drum_priority(C::pr));
}

}  // namespace
}  // namespace tolvy::drum_classifier
